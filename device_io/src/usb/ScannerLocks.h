#pragma once
// What the users of one USB scanner share across processes: its firmware command exchange,
// which a named mutex per scanner makes whole (a gate in front of it gives a waiting process its
// turn), and its image stream, which one transport holds at a time. Both are named after the
// scanner's interface path; the kernel releases them when their holder dies.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/named_mutex.h"
#include "platform/named_semaphore.h"

namespace platform {
class DeviceFile;
}

namespace device_io {

// How long a command exchange or a stream start waits for another process's hold.
constexpr int kScannerLockTimeoutMs = 5000;

class UsbCommandLock {
 public:
  // The hold stamp of a hold that outlasted one of a transport's waits, or kNotStalled.
  using StallMark = std::atomic<uint64_t>;
  static constexpr uint64_t kNotStalled = UINT64_MAX;

  // gateStalled, commandStalled: where the marks of the gate in front of the command (a client
  // stopped while it waited for its turn) and of the command itself are kept. A transport keeps
  // them across its opens, shared by all its threads; without them the lock keeps its own.
  explicit UsbCommandLock(const std::string& path, StallMark* gateStalled = nullptr,
                          StallMark* commandStalled = nullptr);
  bool IsValid() const { return gate_.IsValid() && command_.IsValid(); }
  // For the calling thread, within timeoutMs (platform::kInfinite: no limit; 0: one try at the
  // command itself, whoever waits at the gate). A holder that died half-way counts as gone: the
  // next exchange's status wait takes the firmware from there.
  // A wait that ran out while one hold stayed in place (a hung holder) marks that mutex stalled:
  // while that very hold stays, it is only tried once, so that an operation's commands behind it
  // give up at once instead of each waiting again, and a stopped client at the gate is passed by.
  // Once the mutex has changed hands, every wait is as usual again.
  bool Acquire(int32_t timeoutMs);
  void Release();

  // Held for one scope, waiting at most the lock time-out; Held() tells whether it was obtained.
  class Hold {
   public:
    explicit Hold(UsbCommandLock& lock) : lock_(lock), held_(lock.Acquire(kScannerLockTimeoutMs)) {}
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
  enum class Stall { kNone, kTaken, kStill };
  // While mark holds the count of m's present hold, one try: kTaken or kStill. kNone once that
  // hold is over (the mark is then cleared) or when there is no mark.
  static Stall TryStalled(platform::NamedMutex& m, StallMark& mark);
  // Waits for m within timeoutMs; a wait that ran out while m's count stayed at before marks it.
  static bool WaitMarking(platform::NamedMutex& m, StallMark& mark, int32_t timeoutMs, uint64_t before);

  platform::NamedMutex gate_;
  platform::NamedMutex command_;
  StallMark ownGateMark_{kNotStalled};
  StallMark ownCommandMark_{kNotStalled};
  StallMark& gateStalled_;
  StallMark& commandStalled_;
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
  // Only in the process that took it: a forked child's copy holds nothing, since the kernel lock
  // behind it stays the parent's.
  bool Held() const;

 private:
  platform::NamedSemaphore stream_;
  bool held_ = false;
  int holder_ = 0;  // the process that took it
};

// A claim whose transport closed while the scanner may stream on (it did not take the stop) is
// kept by the process: the stream is nobody else's until the next transport of this process on
// the scanner takes the claim over at its start, whose own "isp" stops the stream first, until the
// scanner leaves (one plugged in again on that path is another scanner, which streams nothing), or
// until the process ends. scanner is the closing transport's handle, still open: a claim whose
// scanner has already left is given back at once. A forked child keeps none of its parent's.
void KeepStreamClaim(const std::string& path, std::unique_ptr<UsbStreamClaim> claim,
                     platform::DeviceFile& scanner);
// The claim kept for path, or null.
std::unique_ptr<UsbStreamClaim> TakeKeptStreamClaim(const std::string& path);
// Whether the scanner behind an open handle has left: its requests find no device.
bool ScannerGone(platform::DeviceFile& scanner);

}  // namespace device_io
