#include <chrono>

#include "foundation/vlThreadMutex.h"

namespace vlThread {

Mutex::Mutex() = default;
Mutex::~Mutex() = default;

bool Mutex::Acquire(int32_t timeoutMs) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
  const std::thread::id self = std::this_thread::get_id();
  // Only the owner can find itself here, so the count needs no lock of its own.
  if (owner_.load(std::memory_order_acquire) == self) {
    ++count_;
    return true;
  }
  bool got;
  if (timeoutMs == MutexLocker::kWaitForever) {
    mutex_.lock();
    got = true;
  } else if (timeoutMs <= 0) {
    got = mutex_.try_lock();
  } else {
    got = mutex_.try_lock_until(deadline);
  }
  if (!got) return false;
  owner_.store(self, std::memory_order_release);
  count_ = 1;
  return true;
}

void Mutex::Release() {
  if (--count_ == 0) {
    owner_.store(std::thread::id(), std::memory_order_release);
    mutex_.unlock();
  }
}

MutexLocker::MutexLocker(Mutex& mutex, int32_t timeoutMs, bool* locked)
    : mutex_(&mutex), locked_(mutex.Acquire(timeoutMs)) {
  if (locked) *locked = locked_;
}

MutexLocker::~MutexLocker() {
  if (locked_) mutex_->Release();
}

}  // namespace vlThread
