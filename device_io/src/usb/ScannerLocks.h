#pragma once
// What the users of one USB scanner share across processes: its firmware command exchange,
// which a named mutex per scanner makes whole (a gate in front of it gives a waiting process its
// turn), and its image stream, which one transport holds at a time. Both are named after the
// scanner's interface path; the kernel releases them when their holder dies.
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/named_mutex.h"
#include "platform/named_semaphore.h"

namespace device_io {

// How long a command exchange or a stream start waits for another process's hold.
constexpr int kScannerLockTimeoutMs = 5000;

class UsbCommandLock {
 public:
  explicit UsbCommandLock(const std::string& path);
  bool IsValid() const { return gate_.IsValid() && command_.IsValid(); }
  // For the calling thread, within timeoutMs (platform::kInfinite: no limit). A holder that died
  // half-way counts as gone: the next exchange's status wait takes the firmware from there.
  bool Acquire(int32_t timeoutMs);
  void Release();

  // Held for one scope, waiting at most the lock time-out; Held() tells whether it was obtained.
  // A wait that ran out marks the lock stalled (the mark is the caller's, kept across opens of
  // its transport): while it stands a hold only tries once, so that an operation's commands
  // behind a hung holder give up at once instead of each waiting again. Getting the lock clears it.
  class Hold {
   public:
    Hold(UsbCommandLock& lock, std::atomic<bool>& stalled)
        : lock_(lock), held_(lock.Acquire(stalled ? 0 : kScannerLockTimeoutMs)) {
      stalled = !held_;
    }
    ~Hold() {
      if (held_) lock_.Release();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    bool Held() const { return held_; }

   private:
    UsbCommandLock& lock_;
    bool held_;
  };

 private:
  platform::NamedMutex gate_;
  platform::NamedMutex command_;
};

class UsbStreamClaim {
 public:
  explicit UsbStreamClaim(const std::string& path);
  ~UsbStreamClaim() { Give(); }
  UsbStreamClaim(const UsbStreamClaim&) = delete;
  UsbStreamClaim& operator=(const UsbStreamClaim&) = delete;
  bool IsValid() const { return stream_.IsValid(); }
  // True once this transport holds the stream (at once when it holds it already).
  bool Take(int32_t timeoutMs);
  void Give();
  bool Held() const { return held_; }

 private:
  platform::NamedSemaphore stream_;
  bool held_ = false;
};

}  // namespace device_io
