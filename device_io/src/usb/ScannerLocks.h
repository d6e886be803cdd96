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
  // Where a transport keeps the acquisition count of a hold that outlasted one of its waits, or
  // kNotStalled. Kept across opens of the transport, shared by all its threads.
  using StallMark = std::atomic<uint64_t>;
  static constexpr uint64_t kNotStalled = UINT64_MAX;

  // gateStalled: where the mark of a client stopped at the gate is kept; a transport keeps it
  // across its opens, as it keeps the command's own. Without one the lock keeps it itself.
  explicit UsbCommandLock(const std::string& path, StallMark* gateStalled = nullptr);
  bool IsValid() const { return gate_.IsValid() && command_.IsValid(); }
  // For the calling thread, within timeoutMs (platform::kInfinite: no limit; 0: one try at the
  // command itself, whoever waits at the gate). A holder that died half-way counts as gone: the
  // next exchange's status wait takes the firmware from there.
  bool Acquire(int32_t timeoutMs);
  void Release();
  // How often the command has been taken, by any process: while it stays put, so does its holder.
  uint64_t Acquisitions() const { return command_.Acquisitions(); }

  // Held for one scope, waiting at most the lock time-out; Held() tells whether it was obtained.
  // A wait that ran out while one hold stayed in place (a hung holder) marks the lock stalled:
  // while that very hold stays, a hold only tries once, so that an operation's commands behind it
  // give up at once instead of each waiting again. Once the lock has changed hands, every hold
  // waits as usual again.
  class Hold {
   public:
    Hold(UsbCommandLock& lock, StallMark& stalled) : lock_(lock), held_(lock.Take(stalled)) {}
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
  bool Take(StallMark& stalled);
  // Waits at the gate within timeoutMs; false when its holder kept it all along.
  bool PassGate(int32_t timeoutMs);

  platform::NamedMutex gate_;
  platform::NamedMutex command_;
  StallMark ownGateMark_{kNotStalled};
  // The gate's acquisition count while a holder that outlasted a whole wait still has it (a client
  // stopped while it waited for its turn), else kNotStalled: the queue is then passed by.
  StallMark& gateStalled_;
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
