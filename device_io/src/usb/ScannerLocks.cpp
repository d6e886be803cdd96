#include "ScannerLocks.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "device_io/OrvusbProtocol.h"
#include "device_io/ScannerInterfaceClasses.h"
#include "platform/device_errors.h"
#include "platform/device_interface.h"
#include "platform/device_notify.h"

namespace device_io {
namespace {

// Interface paths name the same scanner whatever their letters' case.
std::string objectName(const char* prefix, const std::string& path) {
  std::string name = prefix + path;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

// The claims a process keeps, each with a handle of its own on its scanner, and the watch on the
// scanners' removals that gives them back. Left to the process's end: the kernel gives a kept
// claim's unit back then.
class KeptClaims {
 public:
  const pid_t owner = ::getpid();

  void Keep(const std::string& path, std::unique_ptr<UsbStreamClaim> claim, platform::DeviceFile& scanner) {
    std::unique_ptr<platform::DeviceNotification> idle;
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Active before the scanner is asked whether it is still there, so that no removal is missed.
      if (!removals_) removals_ = watch();
      // Opened while the closing transport's scanner is known to be there (it is asked after): the
      // handle is on that very scanner, not on one plugged in later on the same path.
      Entry entry{std::move(claim), nullptr};
      platform::DeviceFile::Open(path, platform::kDeviceRead, &entry.scanner);
      if (entry.scanner && !ScannerGone(scanner)) claims_[objectName("", path)] = std::move(entry);
      idle = idleWatch();
    }
  }

  std::unique_ptr<UsbStreamClaim> Take(const std::string& path) {
    std::unique_ptr<UsbStreamClaim> claim;
    std::unique_ptr<platform::DeviceNotification> idle;
    {
      std::lock_guard<std::mutex> guard(lock_);
      auto it = claims_.find(objectName("", path));
      if (it == claims_.end()) return nullptr;
      claim = std::move(it->second.claim);
      claims_.erase(it);
      idle = idleWatch();
    }
    return claim;
  }

 private:
  struct Entry {
    std::unique_ptr<UsbStreamClaim> claim;
    std::unique_ptr<platform::DeviceFile> scanner;
  };

  std::unique_ptr<platform::DeviceNotification> watch() {
    return platform::DeviceNotification::ForInterfaceClass(kUsbDeviceInterfaceClass,
                                                           [this](const platform::DeviceInterfaceEvent& e) {
                                                             if (e.type == platform::kDeviceRemoveComplete)
                                                               forget(e.path);
                                                           });
  }

  // The watch once nothing is kept, for the caller to end outside the lock (its callback takes it).
  std::unique_ptr<platform::DeviceNotification> idleWatch() {
    if (!claims_.empty()) return nullptr;
    return std::move(removals_);
  }

  // A removal on the path gives the claim back once its own scanner is gone (the event may be
  // late for a scanner that came back on the path since, and been claimed again).
  void forget(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = claims_.find(objectName("", path));
    if (it == claims_.end() || !ScannerGone(*it->second.scanner)) return;
    claims_.erase(it);
    // The watch cannot end inside its own callback: a thread of its own ends it (or, when no thread
    // can be made, the next keep or take).
    platform::DeviceNotification* idle = idleWatch().release();
    if (!idle) return;
    try {
      std::thread([idle] { delete idle; }).detach();
    } catch (const std::system_error&) {
      removals_.reset(idle);
    }
  }

  std::mutex lock_;
  std::map<std::string, Entry> claims_;
  std::unique_ptr<platform::DeviceNotification> removals_;
};

// A forked child's copy holds its parent's claims without the locks behind them, its lock may have
// been held by a thread of the parent at the fork, and the watch's thread is not there: the child
// starts afresh and leaves the copy alone.
KeptClaims& kept() {
  static std::atomic<KeptClaims*> current{nullptr};
  KeptClaims* seen = current.load();
  if (seen && seen->owner == ::getpid()) return *seen;
  auto* fresh = new KeptClaims;
  if (current.compare_exchange_strong(seen, fresh)) return *fresh;
  delete fresh;  // another thread of this process made it first
  return *seen;
}

bool obtained(platform::WaitResult r) {
  return r == platform::WaitResult::Signalled || r == platform::WaitResult::Abandoned;
}

}  // namespace

UsbCommandLock::UsbCommandLock(const std::string& path, StallMark* gateStalled, StallMark* commandStalled)
    : gate_(platform::NamedMutex::Create(objectName("OVUSBMutexGate_", path), false)),
      command_(platform::NamedMutex::Create(objectName("OVUSBMutexCommand_", path), false)),
      gateStalled_(gateStalled ? *gateStalled : ownGateMark_),
      commandStalled_(commandStalled ? *commandStalled : ownCommandMark_) {}

bool UsbCommandLock::Acquire(int32_t timeoutMs) {
  // A single try waits for nobody, so it never stands behind the gate's waiter either.
  if (timeoutMs == 0) return obtained(command_.Wait(0));
  switch (TryStalled(command_, commandStalled_)) {
    case Stall::kTaken:
      return true;
    case Stall::kStill:
      return false;
    case Stall::kNone:
      break;
  }
  const auto start = std::chrono::steady_clock::now();
  // Read once a wait begins, not in the usual case: a stall is one hold lasting the whole wait.
  uint64_t commandBefore = kNotStalled;
  // Whoever holds the gate is next: a process that releases the command and at once wants it
  // again queues behind the one already waiting instead of taking it back.
  bool gated = true;
  switch (TryStalled(gate_, gateStalled_)) {
    case Stall::kTaken:
      break;
    case Stall::kStill:
      // Waiting at the gate again is waiting for a stopped process: the command is waited for.
      gated = false;
      break;
    case Stall::kNone:
      if (obtained(gate_.Wait(0))) break;
      commandBefore = command_.HoldStamp();
      gated = WaitMarking(gate_, gateStalled_, timeoutMs, gate_.HoldStamp());
      break;
  }
  bool got = obtained(command_.Wait(0));
  if (!got) {
    int32_t left = timeoutMs;
    if (timeoutMs != platform::kInfinite) {
      auto spent =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      left = static_cast<int32_t>(std::max<int64_t>(0, timeoutMs - spent.count()));
    }
    if (commandBefore == kNotStalled) commandBefore = command_.HoldStamp();
    got = WaitMarking(command_, commandStalled_, left, commandBefore);
  }
  if (gated) gate_.Release();
  return got;
}

UsbCommandLock::Stall UsbCommandLock::TryStalled(platform::NamedMutex& m, StallMark& mark) {
  uint64_t seen = mark.load();
  if (seen == kNotStalled) return Stall::kNone;
  if (m.HoldStamp() == seen) {
    if (obtained(m.Wait(0))) {
      mark.compare_exchange_strong(seen, kNotStalled);
      return Stall::kTaken;
    }
    // Still the hold that outlasted a whole wait.
    if (m.HoldStamp() == seen) return Stall::kStill;
  }
  // That hold is over; whoever has it now gets the usual wait.
  mark.compare_exchange_strong(seen, kNotStalled);
  return Stall::kNone;
}

bool UsbCommandLock::WaitMarking(platform::NamedMutex& m, StallMark& mark, int32_t timeoutMs,
                                 uint64_t before) {
  if (obtained(m.Wait(timeoutMs))) return true;
  // Only a hold that lasted the whole wait is a stall; a mutex that changed hands meanwhile is busy.
  if (m.HoldStamp() == before) mark = before;
  return false;
}

void UsbCommandLock::Release() {
  command_.Release();
}

UsbStreamClaim::UsbStreamClaim(const std::string& path)
    : stream_(platform::NamedSemaphore::Create(objectName("OVUSBStream_", path), 1, 1)) {}

bool UsbStreamClaim::Held() const {
  return held_ && holder_ == ::getpid();
}

bool UsbStreamClaim::Take(int32_t timeoutMs) {
  if (Held()) return true;
  held_ = stream_.Wait(timeoutMs) == platform::WaitResult::Signalled;
  holder_ = ::getpid();
  return held_;
}

void UsbStreamClaim::Give() {
  if (Held()) stream_.Release(1);
  held_ = false;
}

void KeepStreamClaim(const std::string& path, std::unique_ptr<UsbStreamClaim> claim,
                     platform::DeviceFile& scanner) {
  kept().Keep(path, std::move(claim), scanner);
}

std::unique_ptr<UsbStreamClaim> TakeKeptStreamClaim(const std::string& path) {
  return kept().Take(path);
}

bool ScannerGone(platform::DeviceFile& scanner) {
  uint8_t descriptor[18] = {};
  size_t bytes = 0;
  const uint32_t err =
      scanner.Control(IOCTL_ORVUSB_GET_DEVICE_DESCRIPTOR, nullptr, 0, descriptor, sizeof descriptor, &bytes);
  namespace e = platform::syserr;
  return err == e::kDeviceNotConnected || err == e::kBadCommand || err == e::kAccessDenied;
}

}  // namespace device_io
