/*
 * Implements a recursive mutex with a timeout, and a scoped locker for it. held_ is guarded by
 * state_ and waited on through freed_; owner_ and count_ let the holding thread re-enter without
 * waiting, and the last Release() wakes one waiter.
 */
#include <chrono>

#include "foundation/vlThreadMutex.h"

namespace vlThread {

Mutex::Mutex() = default;
Mutex::~Mutex() = default;

bool Mutex::Acquire(int32_t timeoutMs) {
  // Fixed before state_ is locked, so time spent getting state_ counts towards the timeout.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
  const std::thread::id self = std::this_thread::get_id();
  // Only the owner can find itself here, so the count needs no lock of its own.
  if (owner_.load(std::memory_order_acquire) == self) {
    ++count_;
    return true;
  }
  std::unique_lock<std::mutex> g(state_);
  if (timeoutMs == MutexLocker::kWaitForever) {
    freed_.wait(g, [this] { return !held_; });
  } else if (held_ && (timeoutMs <= 0 || !freed_.wait_until(g, deadline, [this] { return !held_; }))) {
    return false;
  }
  held_ = true;
  owner_.store(self, std::memory_order_release);
  count_ = 1;
  return true;
}

void Mutex::Release() {
  if (--count_ == 0) {
    // Cleared while held_ is still true; done later, it could wipe out the next holder's id.
    owner_.store(std::thread::id(), std::memory_order_release);
    std::lock_guard<std::mutex> g(state_);
    held_ = false;
    freed_.notify_one();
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
