#pragma once
// vlThread::Mutex, the recursive mutex with timed acquisition held by devices and channels, and
// vlThread::MutexLocker, its scoped acquisition.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <thread>

namespace vlThread {

class Mutex {
 public:
  Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  virtual ~Mutex();

 private:
  friend class MutexLocker;
  bool Acquire(int32_t timeoutMs);
  void Release();

  // A timed mutex made of a flag under a plain mutex, so thread checkers see every hand-over.
  std::mutex state_;
  std::condition_variable freed_;
  bool held_ = false;
  std::atomic<std::thread::id> owner_{};
  int32_t count_ = 0;  // touched only by the owner
};

class MutexLocker {
 public:
  // A time-out has no special value: 0 or a negative value makes one attempt.
  // kWaitForever waits without limit.
  static constexpr int32_t kWaitForever = std::numeric_limits<int32_t>::max();

  // *locked (may be null) receives whether the mutex was acquired.
  MutexLocker(Mutex& mutex, int32_t timeoutMs, bool* locked = nullptr);
  MutexLocker(const MutexLocker&) = delete;
  MutexLocker& operator=(const MutexLocker&) = delete;
  virtual ~MutexLocker();

  bool IsLocked() const { return locked_; }

 private:
  Mutex* mutex_;
  bool locked_;
};

}  // namespace vlThread
