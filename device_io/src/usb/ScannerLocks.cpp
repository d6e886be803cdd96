#include "ScannerLocks.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <mutex>

namespace device_io {
namespace {

// Interface paths name the same scanner whatever their letters' case.
std::string objectName(const char* prefix, const std::string& path) {
  std::string name = prefix + path;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

// Left to the process's end: the kernel gives a kept claim's unit back then.
std::mutex& keptLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::map<std::string, std::unique_ptr<UsbStreamClaim>>& kept() {
  static auto* claims = new std::map<std::string, std::unique_ptr<UsbStreamClaim>>;
  return *claims;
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

bool UsbStreamClaim::Take(int32_t timeoutMs) {
  if (!held_) held_ = stream_.Wait(timeoutMs) == platform::WaitResult::Signalled;
  return held_;
}

void UsbStreamClaim::Give() {
  if (held_) stream_.Release(1);
  held_ = false;
}

void KeepStreamClaim(const std::string& path, std::unique_ptr<UsbStreamClaim> claim) {
  std::lock_guard<std::mutex> guard(keptLock());
  kept()[objectName("", path)] = std::move(claim);
}

std::unique_ptr<UsbStreamClaim> TakeKeptStreamClaim(const std::string& path) {
  std::lock_guard<std::mutex> guard(keptLock());
  auto it = kept().find(objectName("", path));
  if (it == kept().end()) return nullptr;
  std::unique_ptr<UsbStreamClaim> claim = std::move(it->second);
  kept().erase(it);
  return claim;
}

}  // namespace device_io
