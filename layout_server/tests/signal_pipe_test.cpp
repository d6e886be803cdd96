// The end a signal asks for: handed to the window thread, in order when it comes within the
// grace, by force after it, with its own exit code and a line naming what the window thread ran.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "SignalPipe.h"
#include "layout_server/WindowActivity.h"

namespace {

int argc_ = 1;
char name_[] = "Plavex";
char* argv_[] = {name_, nullptr};

TEST(SignalPipe, OrderlyEndWithinTheGraceKeepsTheProcess) {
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
  EXPECT_EQ(requested, 1);
  // Past the grace the process is still here: the count ended with the pipe.
  std::this_thread::sleep_for(std::chrono::seconds(SignalPipe::kEndGraceSeconds + 1));
}

TEST(SignalPipeDeathTest, EndNotOverWithinTheGraceIsForced) {
  const struct {
    const char* name;
    bool signal;  // else the end is asked for otherwise
  } cases[] = {{"a signal", true}, {"the event loop ended", false}};
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          QCoreApplication app(argc_, argv_);
          SignalPipe pipe;
          const WindowActivity running(WindowActivity::kRunning, "a render (8 x 8) of file:///t/a.html");
          if (c.signal)
            ::raise(SIGTERM);
          else
            pipe.endBegun();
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

}  // namespace
