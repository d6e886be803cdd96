/*
 * Builds a counting semaphore between processes out of byte-range locks on one file: a unit is
 * taken while its byte is locked, so the count is worked out from the locks and not stored.
 * Handles of one name in a process share a core, which holds the locks and notes which units are
 * this process's own. Joining fills that core, from the arguments when the object is new and from
 * the file otherwise. Waiting locks a free unit and releasing unlocks held ones, both with the
 * core's mutex taken first and the file's guard byte second.
 */
#include "platform/named_semaphore.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "sync/lock_file.h"
#include "sync/named_object.h"

namespace platform {
namespace {

// Unit i of the count is taken while someone holds a lock on byte kSlotBase + i.
constexpr off_t kSlotBase = 16;
// Bounds the held vector and the range of lock bytes. readMaximum applies it too, so a damaged
// file cannot ask for a huge allocation.
constexpr int32_t kLargestMaximum = 1 << 20;
// File content: magic and the maximum count, little-endian.
constexpr char kMagic[4] = {'O', 'S', 'E', 'M'};

// Units belong to the process, not to a thread or handle: one taken through one handle can be
// released through another that shares the core.
struct SemaphoreCore {
  std::string path;
  sync::LockFile file;  // holds this process's units
  std::mutex m;
  int32_t maximum = 0;
  // Needed beside the locks because FindForeignLock reports other opens only; a unit locked
  // through file looks free to it.
  std::vector<bool> held;  // units this process holds
  int32_t heldCount = 0;

  // The kernel reports some foreign lock of a range, not the lowest one, so both searches split
  // the range around the lock found. Guard held.

  // Units within [a, b) held by other processes.
  int32_t foreignTaken(off_t a, off_t b) const {
    int32_t taken = 0;
    while (a < b) {
      off_t from = 0, to = 0;
      if (!foreignRange(a, b, &from, &to)) break;
      // With units 2 and 5 foreign in [0, 8) and 5 reported first, 1 is added for it, the
      // recursion finds unit 2 in [0, 5), and the loop goes on at 6: 2 in all.
      taken += static_cast<int32_t>(to - from) + foreignTaken(a, from);
      a = to;
    }
    return taken;
  }

  // The lowest unit within [a, b) that nobody holds, or -1.
  int32_t freeUnit(off_t a, off_t b) const {
    while (a < b) {
      off_t from = 0, to = 0;
      if (!foreignRange(a, b, &from, &to)) {
        // No foreign lock is left in the range, so only this process's own units can be in the
        // way.
        for (off_t c = a; c < b; ++c)
          if (!held[static_cast<size_t>(c)]) return static_cast<int32_t>(c);
        return -1;
      }
      // The part below the lock found is searched before the part above it, which makes the result
      // the lowest.
      int32_t below = freeUnit(a, from);
      if (below >= 0) return below;
      a = to;
    }
    return -1;
  }

  // One range of units within [a, b) that another process holds.
  bool foreignRange(off_t a, off_t b, off_t* from, off_t* to) const {
    off_t start = 0, len = 0;
    // The lock found is turned back into unit numbers and clipped to [a, b); length 0, as in
    // fcntl, means that it has no end.
    if (!file.FindForeignLock(kSlotBase + a, b - a, &start, &len)) return false;
    *from = std::max<off_t>(start - kSlotBase, a);
    *to = len == 0 ? b : std::min<off_t>(start + len - kSlotBase, b);
    return *to > *from;
  }

  // Maximum 5 with 2 units held here and 1 elsewhere gives 2. Needs the guard, or the locks could
  // change between the steps of the scan.
  int32_t count() const { return maximum - heldCount - foreignTaken(0, maximum); }

  // Marks the unit only once the lock is granted, so a refused one leaves held and heldCount as
  // they were.
  bool take(int32_t unit) {
    if (!file.TryLock(kSlotBase + unit, 1, true)) return false;
    held[static_cast<size_t>(unit)] = true;
    ++heldCount;
    return true;
  }
};

bool readMaximum(const sync::LockFile& file, int32_t* maximum) {
  unsigned char buf[8] = {};
  size_t n = 0;
  if (!file.ReadAt(0, buf, sizeof buf, &n) || n != sizeof buf || std::memcmp(buf, kMagic, 4) != 0)
    return false;
  // The top byte is made unsigned before the shift, as 0x80 or more shifted by 24 does not fit an
  // int. Such a value comes out negative and fails the range check.
  int32_t v =
      static_cast<int32_t>(buf[4] | (buf[5] << 8) | (buf[6] << 16) | (static_cast<uint32_t>(buf[7]) << 24));
  if (v < 1 || v > kLargestMaximum) return false;
  *maximum = v;
  return true;
}

// The content shares bytes 0 to 7 with the guard and presence locks; these are advisory and do not
// stop reads or writes. A maximum of 300 is stored as 2C 01 00 00.
bool writeMaximum(sync::LockFile& file, int32_t maximum) {
  unsigned char buf[8];
  std::memcpy(buf, kMagic, 4);
  for (int i = 0; i < 4; ++i)
    buf[4 + i] = static_cast<unsigned char>((static_cast<uint32_t>(maximum) >> (8 * i)) & 0xFF);
  return file.WriteAt(0, buf, sizeof buf);
}

// Holds the object's guard for whole-count steps.
struct Guard {
  sync::LockFile& file;
  bool ok;
  // Keeps out other opens only. Threads of this process use the same open and would not conflict,
  // so core.m has to be held as well.
  explicit Guard(sync::LockFile& f) : file(f), ok(f.LockWait(sync::kGuardByte, 1, true)) {}
  ~Guard() {
    if (ok) file.Unlock(sync::kGuardByte, 1);
  }
};

}  // namespace

struct NamedSemaphore::Impl {
  std::string name;
  // An open of its own for each handle, so that each has its own share in the object's existence.
  sync::LockFile presence;
  std::shared_ptr<SemaphoreCore> core;
};

NamedSemaphore::NamedSemaphore() = default;
NamedSemaphore::~NamedSemaphore() {
  Close();
}
NamedSemaphore::NamedSemaphore(NamedSemaphore&& other) noexcept = default;
NamedSemaphore& NamedSemaphore::operator=(NamedSemaphore&& other) noexcept {
  if (this != &other) {
    Close();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

// When the object already exists the callback does not run and both counts passed in are ignored.
// For a new one with maximum 5 and initial count 2, the creator takes units 0 to 2.
NamedSemaphore NamedSemaphore::Join(const std::string& name, bool create, int32_t initialCount,
                                    int32_t maximumCount, CreateResult* result) {
  if (result) *result = CreateResult::Failed;
  NamedSemaphore s;
  std::string path = sync::ObjectFilePath("semaphore", name);
  if (path.empty()) return s;
  auto impl = std::make_unique<Impl>();
  impl->name = name;
  impl->core = sync::SharedCore<SemaphoreCore>(path);
  if (!impl->core) return s;
  SemaphoreCore& core = *impl->core;
  // Declared after impl, so an early return unlocks the mutex before impl can destroy the core it
  // sits in.
  std::lock_guard<std::mutex> lock(core.m);
  // JoinObject holds the guard through presence while this runs. Taking a Guard on core.file in
  // here would wait forever, since that is another open.
  auto join = sync::JoinObject(&impl->presence, path, create, [&] {
    if (!writeMaximum(core.file, maximumCount)) return false;
    core.maximum = maximumCount;
    core.held.assign(static_cast<size_t>(maximumCount), false);
    core.heldCount = 0;
    // The units missing from the initial count belong to the creator; no one else can have
    // taken any, since no one else holds the object.
    for (int32_t i = 0; i < maximumCount - initialCount; ++i)
      if (!core.take(i)) return false;
    return true;
  });
  if (join != sync::Join::Created && join != sync::Join::Joined) return s;
  if (core.maximum == 0) {  // first handle of this process to an object made elsewhere
    if (!readMaximum(core.file, &core.maximum)) return s;
    core.held.assign(static_cast<size_t>(core.maximum), false);
  }
  s.impl_ = std::move(impl);
  if (result) *result = join == sync::Join::Created ? CreateResult::Created : CreateResult::AlreadyExists;
  return s;
}

NamedSemaphore NamedSemaphore::Create(const std::string& name, int32_t initialCount, int32_t maximumCount,
                                      CreateResult* result) {
  // Join relies on these ranges for its subtraction and for the size of the held vector.
  if (maximumCount < 1 || maximumCount > kLargestMaximum || initialCount < 0 || initialCount > maximumCount) {
    if (result) *result = CreateResult::Failed;
    return NamedSemaphore();
  }
  return Join(name, true, initialCount, maximumCount, result);
}

NamedSemaphore NamedSemaphore::Open(const std::string& name) {
  return Join(name, false, 0, 0, nullptr);
}

const std::string& NamedSemaphore::Name() const {
  static const std::string empty;
  return impl_ ? impl_->name : empty;
}

int32_t NamedSemaphore::MaximumCount() const {
  return impl_ ? impl_->core->maximum : 0;
}

WaitResult NamedSemaphore::Wait(int32_t timeoutMs) {
  if (!impl_ || !impl_->presence.IsValid()) return WaitResult::Failed;
  SemaphoreCore& core = *impl_->core;
  const bool infinite = timeoutMs == kInfinite;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(core.m);
      Guard guard(core.file);
      if (!guard.ok) return WaitResult::Failed;
      int32_t unit = core.freeUnit(0, core.maximum);
      if (unit >= 0 && core.take(unit)) return WaitResult::Signalled;
    }
    auto now = std::chrono::steady_clock::now();
    // Tested after the attempt, so a timeout of 0 still tries once.
    if (!infinite && now >= deadline) return WaitResult::Timeout;
    auto wait = pause;
    if (!infinite)
      wait = std::min(wait, std::chrono::duration_cast<std::chrono::microseconds>(deadline - now));
    // Both locks are released by now, so a sleeping waiter does not keep a releaser out.
    std::this_thread::sleep_for(wait);
    // An unlocked byte wakes nobody, hence the polling: pauses of 200, 400, 800 microseconds and
    // so on, up to 10 ms.
    pause = std::min(pause * 2, std::chrono::microseconds(10000));
  }
}

bool NamedSemaphore::Release(int32_t releaseCount, int32_t* previousCount) {
  if (!impl_ || !impl_->presence.IsValid()) return false;
  SemaphoreCore& core = *impl_->core;
  std::lock_guard<std::mutex> lock(core.m);
  Guard guard(core.file);
  if (!guard.ok) return false;
  int32_t count = core.count();
  if (releaseCount < 1 || releaseCount > core.heldCount || releaseCount > core.maximum - count) return false;
  int32_t left = releaseCount;
  // Goes down from the highest unit: with 0, 1 and 4 held, releasing 2 gives back 4 and 1.
  for (int32_t i = core.maximum - 1; i >= 0 && left > 0; --i) {
    if (!core.held[static_cast<size_t>(i)]) continue;
    if (!core.file.Unlock(kSlotBase + i, 1)) return false;
    core.held[static_cast<size_t>(i)] = false;
    --core.heldCount;
    --left;
  }
  if (previousCount) *previousCount = count;
  return true;
}

// 0 can also mean a closed handle or a guard that could not be taken.
int32_t NamedSemaphore::CurrentCount() const {
  if (!impl_ || !impl_->presence.IsValid()) return 0;
  SemaphoreCore& core = *impl_->core;
  std::lock_guard<std::mutex> lock(core.m);
  Guard guard(core.file);
  if (!guard.ok) return 0;
  return core.count();
}

bool NamedSemaphore::Close() {
  if (!impl_) return false;
  // The last handle in the process takes the core with it, and so the locks of units not yet
  // released.
  impl_.reset();
  return true;
}

}  // namespace platform
