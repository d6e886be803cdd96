#pragma once
// What the window thread is busy with, for the one line Plavex writes when that thread is stuck
// or does not end in time: the requests and teardowns it runs (the innermost last) and the
// template loads under way, whose scripts run from its event loop between requests. Any thread
// may describe it. Each mark's beginning and end is a step the window thread's watch counts as
// a beat, so it measures one unit of work, not a batch of them delivered together.
#include <cstdint>
#include <string>

class WindowActivity {
 public:
  enum Kind {
    kRunning,  // on the window thread's stack while the mark lives
    kLoading,  // a load under way, from its request until it ends
  };

  WindowActivity(Kind kind, std::string what);
  ~WindowActivity();
  WindowActivity(const WindowActivity&) = delete;
  WindowActivity& operator=(const WindowActivity&) = delete;

  // The innermost item running; else the loads under way (the first few, then how many more);
  // else that no request was running.
  static std::string describe();
  // The marks begun and ended so far.
  static uint64_t steps();

 private:
  uint64_t m_id;
};
