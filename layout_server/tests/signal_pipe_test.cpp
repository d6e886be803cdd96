// The end a signal asks for: handed to the window thread, in order when it comes within the
// grace, by force after it, with its own exit code and a line naming what the window thread ran.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "SignalPipe.h"
#include "layout_server/WindowActivity.h"

namespace {

int argc_ = 1;
char name_[] = "Plavex";
char* argv_[] = {name_, nullptr};

// An end that is over within the grace keeps its own exit code; the signal reaches the window
// thread once.
TEST(SignalPipeDeathTest, OrderlyEndWithinTheGraceKeepsItsCode) {
  EXPECT_EXIT(
      {
        QCoreApplication app(argc_, argv_);
        int requested = 0;
        {
          SignalPipe pipe;
          QEventLoop loop;
          QObject::connect(&pipe, &SignalPipe::closeRequested, [&] {
            ++requested;
            loop.quit();
          });
          QTimer::singleShot(30000, &loop, &QEventLoop::quit);
          ::raise(SIGTERM);
          loop.exec();
          pipe.endBegun();
        }
        std::exit(requested == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// An end not over within the grace is forced, wherever it hangs: with the pipe still there, or
// after it is gone, in the application's or the statics' teardown.
TEST(SignalPipeDeathTest, EndNotOverWithinTheGraceIsForced) {
  enum Hang { kWithThePipe, kAfterThePipe, kAtExit };
  const struct {
    const char* name;
    bool signal;  // else the end is asked for otherwise
    Hang hang;
  } cases[] = {
      {"a signal", true, kWithThePipe},
      {"the event loop ended", false, kWithThePipe},
      {"a signal, the pipe gone", true, kAfterThePipe},
      {"the event loop ended, the pipe gone", false, kAfterThePipe},
      {"in the statics' teardown", false, kAtExit},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          QCoreApplication app(argc_, argv_);
          auto pipe = std::make_unique<SignalPipe>();
          const WindowActivity running(WindowActivity::kRunning, "a render (8 x 8) of file:///t/a.html");
          if (c.signal)
            ::raise(SIGTERM);
          else
            pipe->endBegun();
          if (c.hang != kWithThePipe) pipe.reset();
          if (c.hang == kAtExit) {
            std::atexit([] { std::this_thread::sleep_for(std::chrono::seconds(60)); });
            std::exit(0);
          }
          // The window thread never comes back.
          std::this_thread::sleep_for(std::chrono::seconds(60));
          std::exit(0);
        },
        ::testing::ExitedWithCode(2),
        "Plavex: not ended 3 s after it was told to end, running: a render \\(8 x 8\\) of file:///t/a.html "
        "\\(exit code 2\\)")
        << c.name;
  }
}

// Time held (the sanitizer build's leak check at the end) is not counted, with the pipe there or
// gone; the count goes on after it, so a hang that follows a hold is still forced.
TEST(SignalPipeDeathTest, TimeHeldIsNotCounted) {
  const struct {
    const char* name;
    bool pipeGone;
    bool hangAfter;
  } cases[] = {
      {"a hold longer than the grace, the pipe there", false, false},
      {"a hold longer than the grace, the pipe gone", true, false},
      {"a hang after a hold, the pipe there", false, true},
      {"a hang after a hold, the pipe gone", true, true},
  };
  for (const auto& c : cases) {
    const auto run = [&c] {
      QCoreApplication app(argc_, argv_);
      auto pipe = std::make_unique<SignalPipe>();
      const WindowActivity running(WindowActivity::kRunning, "the server's shutdown");
      ::raise(SIGTERM);
      if (c.pipeGone) pipe.reset();
      {
        const SignalPipe::CountHeld held;
        std::this_thread::sleep_for(std::chrono::seconds(c.hangAfter ? 1 : 5));
      }
      if (c.hangAfter) std::this_thread::sleep_for(std::chrono::seconds(60));
      std::exit(0);
    };
    if (c.hangAfter)
      EXPECT_EXIT(run(), ::testing::ExitedWithCode(2),
                  "Plavex: not ended 3 s after it was told to end, running: the server's shutdown")
          << c.name;
    else
      EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "") << c.name;
  }
}

}  // namespace
