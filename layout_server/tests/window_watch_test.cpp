// The window thread's heartbeat, watched from a thread of its own as the I/O thread watches it:
// what counts as stuck, and what the report names.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "WindowWatch.h"
#include "layout_server/WindowActivity.h"

namespace {

constexpr int kStuckMs = 2000;
// Far longer than any report may take to come on a loaded machine.
constexpr auto kReportBound = std::chrono::seconds(60);

using Clock = std::chrono::steady_clock;

// The watch on an I/O thread of its own, with the report kept instead of ending the process.
class Watched {
 public:
  Watched()
      : app_(argc_, argv_),
        work_(io_.get_executor()),
        watch_(std::make_unique<WindowWatch>(io_, kStuckMs,
                                             [this](const std::string& reason) {
                                               std::lock_guard<std::mutex> hold(lock_);
                                               reason_ = reason;
                                               reported_ = true;
                                             })),
        io_thread_([this] { io_.run(); }) {}
  ~Watched() {
    work_.reset();
    io_.stop();
    io_thread_.join();
    watch_.reset();
  }
  // The window thread runs its event loop for this long.
  void runLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  }
  // The window thread runs no event loop until the report came, or for the bound.
  void holdUntilReported() {
    const auto end = Clock::now() + kReportBound;
    while (!reported_ && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::optional<std::string> report() {
    std::lock_guard<std::mutex> hold(lock_);
    if (!reported_) return std::nullopt;
    return reason_;
  }

 private:
  int argc_ = 1;
  char name_[7] = "Plavex";
  char* argv_[2] = {name_, nullptr};
  QCoreApplication app_;
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::mutex lock_;
  std::string reason_;
  std::atomic<bool> reported_{false};
  std::unique_ptr<WindowWatch> watch_;
  std::thread io_thread_;
};

// A window thread that comes back to its loop, even after a long pause of its own or of the
// whole process, is not reported.
TEST(WindowWatch, ThreadThatComesBackIsNotReported) {
  const struct {
    const char* name;
    int pauseMs;        // the window thread away from its loop before it runs it
    bool wholeProcess;  // the pause stops every thread (SIGSTOP, continued from outside)
  } cases[] = {
      {"loop runs", 0, false},
      {"one pause shorter than the limit", kStuckMs / 3, false},
      {"the process stopped for longer than the limit", kStuckMs * 2, true},
  };
  for (const auto& c : cases) {
    Watched w;
    w.runLoop(kStuckMs / 2);
    if (c.wholeProcess) {
      const pid_t self = ::getpid();
      const pid_t waker = ::fork();
      ASSERT_GE(waker, 0);
      if (waker == 0) {
        ::usleep(useconds_t(c.pauseMs) * 1000);
        ::kill(self, SIGCONT);
        ::_exit(0);
      }
      ::raise(SIGSTOP);
      ::waitpid(waker, nullptr, 0);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
    }
    w.runLoop(kStuckMs * 3);
    EXPECT_EQ(w.report(), std::nullopt) << c.name << ": " << w.report().value_or("");
  }
}

// A window thread that stays away is reported once the limit passed, naming what it ran.
TEST(WindowWatch, StuckThreadIsReportedWithWhatItRan) {
  const struct {
    const char* name;
    std::optional<WindowActivity::Kind> kind;
    const char* what;
    std::string named;
  } cases[] = {
      {"in a request", WindowActivity::kRunning, "a render (8 x 8) of file:///t/a.html",
       "running: a render (8 x 8) of file:///t/a.html"},
      {"while a template loads", WindowActivity::kLoading, "the load of file:///t/b.html",
       "running: no request; loads under way: the load of file:///t/b.html"},
      {"outside any request", std::nullopt, "", "running: no request (a template's script"},
  };
  for (const auto& c : cases) {
    Watched w;
    w.runLoop(kStuckMs / 2);
    // The thread's last beat is the end of a unit of work right before it stays away, so the
    // silence starts here and not at the timer's last beat, up to a beat interval earlier.
    { WindowActivity last(WindowActivity::kRunning, "a hit test"); }
    std::optional<WindowActivity> mark;
    if (c.kind) mark.emplace(*c.kind, c.what);
    const auto held = Clock::now();
    w.holdUntilReported();
    const auto after = Clock::now() - held;
    const auto report = w.report();
    ASSERT_TRUE(report) << c.name;
    EXPECT_NE(report->find(c.named), std::string::npos) << c.name << ": " << *report;
    EXPECT_EQ(report->rfind("the window thread is stuck (", 0), 0u) << *report;
    EXPECT_GE(after, std::chrono::milliseconds(kStuckMs)) << c.name;
  }
}

// What a client sent (a template's address) is named on one line of bounded length.
TEST(WindowActivity, ClientTextStaysOneShortLine) {
  const WindowActivity loading(WindowActivity::kLoading, "the load of file:///t/a.html\nPlavex: forged\r");
  EXPECT_EQ(WindowActivity::describe(),
            "no request; loads under way: the load of file:///t/a.html?Plavex: forged?");
  const WindowActivity running(WindowActivity::kRunning, "a render of file:///" + std::string(5000, 'x'));
  EXPECT_EQ(WindowActivity::describe(), "a render of file:///" + std::string(280, 'x') + "...");
}

// Of many loads under way the line names the first few and counts the rest.
TEST(WindowActivity, ManyLoadsAreCountedPastTheFirstFew) {
  std::vector<std::unique_ptr<WindowActivity>> loads;
  for (int i = 0; i < 20; ++i)
    loads.push_back(std::make_unique<WindowActivity>(WindowActivity::kLoading,
                                                     "the load of file:///t/" + std::to_string(i) + ".html"));
  EXPECT_EQ(WindowActivity::describe(),
            "no request; loads under way: the load of file:///t/0.html, the load of file:///t/1.html, the "
            "load of file:///t/2.html and 17 more");
}

}  // namespace
