// Events, the kernel clock (real or driven by tests), the cancel spin lock and debug output.
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "kernel_internal.h"

namespace devhost::km {

// Holds the clock and the events with a timed wait under the manual clock. Locks are taken in the
// order clock, then event, so Event::Wait calls Add and Remove without holding its own mutex.
class ClockWaiters {
 public:
  static ClockWaiters& Get() {
    static ClockWaiters* w = new ClockWaiters;
    return *w;
  }
  void Add(Event* e) {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.insert(e);
  }
  void Remove(Event* e) {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.erase(e);
  }
  void Advance(uint64_t ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ += ms;
    for (Event* e : waiting_) {
      // Taking the event's mutex closes the gap between a waiter's look at the clock and its
      // sleep; without it the wake-up could be lost.
      std::lock_guard<std::mutex> el(e->mutex_);
      e->cv_.notify_all();
    }
  }
  uint64_t Now() {
    if (!manual_) {
      using namespace std::chrono;
      return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    return now_.load();
  }
  std::atomic<bool> manual_{false};

 private:
  std::mutex mutex_;
  std::set<Event*> waiting_;
  // Atomic because Now reads it without the mutex. Only Advance moves it.
  std::atomic<uint64_t> now_{1000};
};

uint64_t TickMs() {
  return ClockWaiters::Get().Now();
}

void Event::Initialize(EventType type, bool signalled) {
  std::lock_guard<std::mutex> lock(mutex_);
  type_ = type;
  signalled_ = signalled;
}

// Returns whether the event was already signalled. A synchronization event wakes one waiter, other
// types wake all.
bool Event::Set() {
  std::lock_guard<std::mutex> lock(mutex_);
  bool old = signalled_;
  signalled_ = true;
  if (type_ == EventType::kSynchronization)
    cv_.notify_one();
  else
    cv_.notify_all();
  return old;
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  signalled_ = false;
}

bool Event::IsSignalled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return signalled_;
}

// A negative timeout waits without limit and 0 only polls. The clock mode is read once at the
// start to choose how to sleep.
NtStatus Event::Wait(int64_t timeout_ms) {
  ClockWaiters& clock = ClockWaiters::Get();
  const bool manual = clock.manual_.load();
  const bool limited = timeout_ms >= 0;
  if (manual && limited) clock.Add(this);
  NtStatus result = STATUS_SUCCESS;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // With the manual clock at 1000 and a timeout of 50, the wait ends once Advance brings the
    // clock to 1050.
    const uint64_t deadline = clock.Now() + (limited ? timeout_ms : 0);
    auto real_deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(limited ? timeout_ms : 0);
    for (;;) {
      // Tested before the deadline, so an event signalled in time wins over a timeout that has
      // also passed. A synchronization event is reset by the waiter that takes it.
      if (signalled_) {
        if (type_ == EventType::kSynchronization) signalled_ = false;
        break;
      }
      if (limited && clock.Now() >= deadline) {
        result = STATUS_TIMEOUT;
        break;
      }
      // Under the manual clock real time must not end the wait; Advance wakes the thread to test
      // the deadline again.
      if (!limited || manual)
        cv_.wait(lock);
      else
        cv_.wait_until(lock, real_deadline);
    }
  }
  if (manual && limited) clock.Remove(this);
  return result;
}

namespace {
std::mutex& CancelLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}
}  // namespace

// One lock serves all requests and is not recursive, so a thread holding it must not call
// CancelIrp.
void AcquireCancelSpinLock(Irql* old) {
  CancelLock().lock();
  if (old) *old = DISPATCH_LEVEL;
}
void ReleaseCancelSpinLock(Irql) {
  CancelLock().unlock();
}

void DebugPrint(const char* format, ...) {
  // Read once, on the first call; later changes to the environment have no effect.
  static const bool on = std::getenv("ORVA_DEVHOST_DEBUG") != nullptr;
  if (!on) return;
  va_list ap;
  va_start(ap, format);
  std::vfprintf(stderr, format, ap);
  va_end(ap);
}

namespace internal {
void SetManualClock(bool manual) {
  ClockWaiters::Get().manual_ = manual;
}
void AdvanceClock(uint32_t ms) {
  ClockWaiters::Get().Advance(ms);
}
}  // namespace internal

}  // namespace devhost::km
