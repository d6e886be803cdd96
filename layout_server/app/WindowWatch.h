#pragma once
// A heartbeat of the window thread, watched from the I/O thread. The window thread beats from its
// event loop, local loops inside a request included, so a load that waits (at most
// CHtml2Bitmap::kMaxLoadTimeout) beats all along, and at the start and end of every unit of work
// it runs for a client (each WindowActivity mark); only code that never returns to a loop, a
// template's script that does not end, silences it. Silent for kStuckMs, far longer than the
// largest render takes, the window thread is taken for lost: the watch reports what it was
// running, by default ending the process with kExitWindowStuck so that its supervisor starts it
// anew.
#include <QTimer>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

class WindowWatch {
 public:
  static constexpr int kStuckMs = 30000;
  static constexpr int kBeatMs = 500;
  using Stuck = std::function<void(const std::string& reason)>;

  // Built on the window thread before io is run; stuck runs once, on io's thread. Null ends the
  // process. The beat comes every kBeatMs, or a tenth of stuckMs when that is shorter.
  explicit WindowWatch(boost::asio::io_context& io, int stuckMs = kStuckMs, Stuck stuck = nullptr);
  // On the window thread, once io is no longer run.
  ~WindowWatch();
  WindowWatch(const WindowWatch&) = delete;
  WindowWatch& operator=(const WindowWatch&) = delete;

 private:
  void arm();
  void check();

  const int m_stuckMs;
  const std::chrono::milliseconds m_interval;
  Stuck m_stuck;
  QTimer m_beat;
  std::atomic<uint64_t> m_beats{0};
  // The I/O thread's side.
  boost::asio::steady_timer m_check;
  std::chrono::steady_clock::time_point m_lastCheck;
  uint64_t m_seenBeats = 0;
  std::chrono::milliseconds m_silent{0};
};
