#pragma once
// vlThread::SyncSignal2: a manual- or auto-reset event with a wait over up to 256 events at once.
#include <cstdint>
#include <memory>
#include <vector>

namespace vlThread {

class SyncSignal2 {
 public:
  // Wait modes of WaitMultiple (any other mode than kWaitAny waits for all).
  static constexpr int kWaitAny = 1;
  static constexpr int kWaitAll = 0;
  // Results: the index (0..255), index + kBroadcast when set by SetAll, kTimeout, kFailed
  // (a list of fewer than 1 or more than kMaxEvents events, or the waiting thread was interrupted).
  static constexpr int kBroadcast = 256;
  static constexpr int kTimeout = 512;
  static constexpr int kFailed = -1;
  static constexpr int kMaxEvents = 256;
  // Milliseconds value that waits without limit.
  static constexpr int32_t kInfinite = -1;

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

namespace detail {
// True while a multi-wait is registered on the event (lets tests destroy an event under a wait).
bool HasRegisteredWait(const SyncSignal2& event);
}  // namespace detail

}  // namespace vlThread
