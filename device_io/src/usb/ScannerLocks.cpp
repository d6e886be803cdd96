#include "ScannerLocks.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace device_io {
namespace {

// Interface paths name the same scanner whatever their letters' case.
std::string objectName(const char* prefix, const std::string& path) {
  std::string name = prefix + path;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

bool obtained(platform::WaitResult r) {
  return r == platform::WaitResult::Signalled || r == platform::WaitResult::Abandoned;
}

}  // namespace

UsbCommandLock::UsbCommandLock(const std::string& path, StallMark* gateStalled)
    : gate_(platform::NamedMutex::Create(objectName("OVUSBMutexGate_", path), false)),
      command_(platform::NamedMutex::Create(objectName("OVUSBMutexCommand_", path), false)),
      gateStalled_(gateStalled ? *gateStalled : ownGateMark_) {}

bool UsbCommandLock::Acquire(int32_t timeoutMs) {
  // A single try waits for nobody, so it never stands behind the gate's waiter either.
  if (timeoutMs == 0) return obtained(command_.Wait(0));
  const auto start = std::chrono::steady_clock::now();
  // Whoever holds the gate is next: a process that releases the command and at once wants it
  // again queues behind the one already waiting instead of taking it back.
  const bool gated = PassGate(timeoutMs);
  int32_t left = timeoutMs;
  if (timeoutMs != platform::kInfinite) {
    auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    left = static_cast<int32_t>(std::max<int64_t>(0, timeoutMs - spent.count()));
  }
  bool got = obtained(command_.Wait(left));
  if (gated) gate_.Release();
  return got;
}

bool UsbCommandLock::PassGate(int32_t timeoutMs) {
  uint64_t mark = gateStalled_.load();
  if (mark != kNotStalled) {
    if (gate_.Acquisitions() == mark) {
      // Its holder has not moved since it outlasted a whole wait: waiting there again is waiting
      // for a stopped process, so the command is waited for directly.
      if (!obtained(gate_.Wait(0))) return false;
      gateStalled_ = kNotStalled;
      return true;
    }
    gateStalled_.compare_exchange_strong(mark, kNotStalled);
  }
  if (obtained(gate_.Wait(0))) return true;  // the usual case, which need not read the count
  const uint64_t before = gate_.Acquisitions();
  if (obtained(gate_.Wait(timeoutMs))) return true;
  const uint64_t after = gate_.Acquisitions();
  if (after == before) gateStalled_ = after;
  return false;
}

bool UsbCommandLock::Take(StallMark& stalled) {
  uint64_t mark = stalled.load();
  if (mark != kNotStalled) {
    if (Acquisitions() == mark) {
      if (Acquire(0)) {
        stalled = kNotStalled;
        return true;
      }
      // Still the hold that outlasted a whole wait.
      if (Acquisitions() == mark) return false;
    }
    // That hold is over; whoever has the lock now gets the usual wait.
    stalled.compare_exchange_strong(mark, kNotStalled);
  }
  const uint64_t before = Acquisitions();
  if (Acquire(kScannerLockTimeoutMs)) {
    stalled = kNotStalled;
    return true;
  }
  // Only a hold that lasted the whole wait is a stall; a lock that changed hands meanwhile is busy.
  const uint64_t after = Acquisitions();
  if (after == before) stalled = after;
  return false;
}

void UsbCommandLock::Release() {
  command_.Release();
}

UsbStreamClaim::UsbStreamClaim(const std::string& path)
    : stream_(platform::NamedSemaphore::Create(objectName("OVUSBStream_", path), 1, 1)) {}

bool UsbStreamClaim::Take(int32_t timeoutMs) {
  if (!held_) held_ = stream_.Wait(timeoutMs) == platform::WaitResult::Signalled;
  return held_;
}

void UsbStreamClaim::Give() {
  if (held_) stream_.Release(1);
  held_ = false;
}

}  // namespace device_io
