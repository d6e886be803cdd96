#pragma once
// vlThread::SyncSignal2: a manual- or auto-reset event with a wait over up to 256 events at once.
#include <cstdint>
#include <memory>
#include <vector>

namespace vlThread {

class SyncSignal2 {
 public:
  // Wait modes of WaitMultiple (any other mode than WAIT_ANY waits for all).
  static constexpr int WAIT_ANY = 1;
  static constexpr int WAIT_ALL = 0;
  // Results: the index (0..255), index + WAIT_BROADCAST when set by SetAll, WAIT_TIMEOUT, WAIT_FAILED
  // (a list of fewer than 1 or more than WAIT_MAX_EVENTS events, or the waiting thread was interrupted).
  static constexpr int WAIT_BROADCAST = 256;
  static constexpr int WAIT_TIMEOUT = 512;
  static constexpr int WAIT_FAILED = -1;
  static constexpr int WAIT_MAX_EVENTS = 256;
  // Milliseconds value that waits without limit.
  static constexpr int32_t WAIT_INFINITE = -1;

  // Starts not signalled.
  explicit SyncSignal2(bool manualReset);
  SyncSignal2(const SyncSignal2&) = delete;
  SyncSignal2& operator=(const SyncSignal2&) = delete;
  // Sets with the broadcast mark, then waits until no wait is registered.
  virtual ~SyncSignal2();

  virtual void Set();
  virtual void Reset();
  virtual void SetAll();
  // WaitMultiple over this event alone, mode any: 0, 256, 512 or -1.
  virtual int Wait(int32_t milliseconds);

  // The signalled state, read without consuming it.
  bool IsSet() const;

  static int WaitMultiple(const std::vector<SyncSignal2*>& events, int mode, int32_t milliseconds);
  static int WaitMultiple(SyncSignal2* const* events, int count, int mode, int32_t milliseconds);

  struct State;  // defined in the implementation only

 private:
  friend struct SyncSignal2Access;
  void SetMarked(bool broadcast);
  std::unique_ptr<State> state_;
};

}  // namespace vlThread
