#include "platform/named_mutex.h"

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/thread_id.h"
#include "sync/lock_file.h"
#include "sync/named_object.h"

namespace platform {
namespace {

// Held by the process while one of its threads owns the mutex.
constexpr off_t kOwnerByte = 2;
// File content byte 0: 1 while owned, so the next owner learns that a holder died.
constexpr off_t kHeldMarker = 0;
// File content bytes 8-15: the hold stamp, moved by each new owner and by each release.
constexpr off_t kHoldStamp = 8;
// The content as one piece; written whole when the file is made, so that no later write grows it.
constexpr size_t kHeadSize = kHoldStamp + sizeof(uint64_t);

// The mutex as this process sees it: one per name, shared by all of the process's handles.
struct MutexCore {
  std::string path;
  sync::LockFile file;
  std::mutex m;
  std::condition_variable cv;
  uint32_t owner = 0;  // owning (or acquiring) thread
  int recursion = 0;   // 0 while the owner is still acquiring
  uint64_t stamp = 0;  // the stamp the owner wrote
};

struct Head {
  unsigned char bytes[kHeadSize] = {};
  Head(bool held, uint64_t stamp) {
    bytes[kHeldMarker] = held ? 1 : 0;
    std::memcpy(bytes + kHoldStamp, &stamp, sizeof stamp);
  }
};

// A release moves the stamp, so that the end of a hold shows by itself: a waiter that marked it
// sees it over at once, not only once the next owner has written its own.
void markReleased(MutexCore& core) {
  const Head head(false, core.stamp + 1);
  core.file.WriteAt(kHeldMarker, head.bytes, sizeof head.bytes);
}

// Mutexes the current thread owns; a thread that ends while owning abandons them.
struct OwnedByThread {
  std::vector<std::weak_ptr<MutexCore>> cores;
  ~OwnedByThread() {
    uint32_t tid = GetCurrentThreadId();
    for (auto& weak : cores) {
      auto core = weak.lock();
      if (!core || !core->file.IsValid()) continue;  // gone, or a parent's before a fork
      std::lock_guard<std::mutex> lock(core->m);
      if (core->owner != tid || core->recursion == 0) continue;
      core->file.Unlock(kOwnerByte, 1);  // the held marker stays: the next owner sees Abandoned
      core->owner = 0;
      core->recursion = 0;
      core->cv.notify_all();
    }
  }
};

OwnedByThread& ownedByThread() {
  thread_local OwnedByThread owned;
  return owned;
}

void noteOwned(const std::shared_ptr<MutexCore>& core) {
  auto& list = ownedByThread().cores;
  for (auto it = list.begin(); it != list.end();) {
    auto c = it->lock();
    if (!c) {
      it = list.erase(it);
      continue;
    }
    if (c == core) return;
    ++it;
  }
  list.push_back(core);
}

}  // namespace

struct NamedMutex::Impl {
  std::string name;
  sync::LockFile presence;
  std::shared_ptr<MutexCore> core;
};

NamedMutex::NamedMutex() = default;
NamedMutex::~NamedMutex() {
  Close();
}
NamedMutex::NamedMutex(NamedMutex&& other) noexcept = default;
NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
  if (this != &other) {
    Close();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

NamedMutex NamedMutex::Join(const std::string& name, bool create, bool initialOwner, CreateResult* result) {
  if (result) *result = CreateResult::Failed;
  NamedMutex m;
  std::string path = sync::ObjectFilePath("mutex", name);
  if (path.empty()) return m;
  auto impl = std::make_unique<Impl>();
  impl->name = name;
  impl->core = sync::SharedCore<MutexCore>(path);
  if (!impl->core) return m;
  auto join = sync::JoinObject(&impl->presence, path, create, [&] {
    // A fresh object owes nothing to an earlier one's holder. Its stamp goes on from the file's,
    // and a file that cannot hold it all (no space, a file size limit) makes no mutex.
    uint64_t stamp = 0;
    size_t n = 0;
    impl->core->file.ReadAt(kHoldStamp, &stamp, sizeof stamp, &n);
    const Head head(false, n == sizeof stamp ? stamp : 0);
    return impl->core->file.WriteAt(kHeldMarker, head.bytes, sizeof head.bytes);
  });
  if (join != sync::Join::Created && join != sync::Join::Joined) return m;
  m.impl_ = std::move(impl);
  if (join == sync::Join::Created && initialOwner) m.Wait(0);
  if (result) *result = join == sync::Join::Created ? CreateResult::Created : CreateResult::AlreadyExists;
  return m;
}

NamedMutex NamedMutex::Create(const std::string& name, bool initialOwner, CreateResult* result) {
  return Join(name, true, initialOwner, result);
}

NamedMutex NamedMutex::Open(const std::string& name) {
  return Join(name, false, false, nullptr);
}

const std::string& NamedMutex::Name() const {
  static const std::string empty;
  return impl_ ? impl_->name : empty;
}

WaitResult NamedMutex::Wait(int32_t timeoutMs) {
  if (!impl_ || !impl_->presence.IsValid() || !impl_->core->file.IsValid()) return WaitResult::Failed;
  MutexCore& core = *impl_->core;
  const uint32_t tid = GetCurrentThreadId();
  const bool infinite = timeoutMs == kInfinite;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);

  std::unique_lock<std::mutex> lock(core.m);
  if (core.owner == tid && core.recursion > 0) {
    if (core.recursion == INT_MAX) return WaitResult::Failed;
    ++core.recursion;
    return WaitResult::Signalled;
  }
  auto free = [&] { return core.owner == 0; };
  if (infinite) {
    core.cv.wait(lock, free);
  } else if (!core.cv.wait_until(lock, deadline, free)) {
    return WaitResult::Timeout;
  }
  core.owner = tid;  // claimed within the process; now the other processes
  core.recursion = 0;
  lock.unlock();

  int32_t left = kInfinite;
  if (!infinite) {
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    left = ms.count() > 0 ? static_cast<int32_t>(ms.count()) : 0;
  }
  bool got = core.file.LockTimed(kOwnerByte, 1, true, left);
  bool abandoned = false;
  bool written = false;
  if (got) {
    // The held marker and the stamp in one read and one write: this is every acquisition's cost.
    unsigned char head[kHeadSize] = {};
    size_t n = 0;
    if (!core.file.ReadAt(kHeldMarker, head, sizeof head, &n)) n = 0;
    abandoned = n >= 1 && head[kHeldMarker] == 1;
    uint64_t stamp = 0;
    if (n == sizeof head) std::memcpy(&stamp, head + kHoldStamp, sizeof stamp);
    const Head mine(true, stamp + 1);
    // A hold whose stamp is not in the file would read as the one before it.
    written = n == sizeof head && core.file.WriteAt(kHeldMarker, mine.bytes, sizeof mine.bytes);
    if (written) {
      core.stamp = stamp + 1;
    } else {
      core.file.WriteAt(kHeldMarker, head, n);  // as it was
      core.file.Unlock(kOwnerByte, 1);
    }
  }

  lock.lock();
  if (!written) {
    core.owner = 0;
    core.cv.notify_all();
    return got || !core.file.IsValid() ? WaitResult::Failed : WaitResult::Timeout;
  }
  core.recursion = 1;
  lock.unlock();
  noteOwned(impl_->core);
  return abandoned ? WaitResult::Abandoned : WaitResult::Signalled;
}

bool NamedMutex::Release() {
  if (!impl_ || !impl_->core->file.IsValid()) return false;
  MutexCore& core = *impl_->core;
  std::lock_guard<std::mutex> lock(core.m);
  if (core.owner != GetCurrentThreadId() || core.recursion <= 0) return false;
  if (--core.recursion > 0) return true;
  markReleased(core);
  core.file.Unlock(kOwnerByte, 1);
  core.owner = 0;
  core.cv.notify_all();
  return true;
}

uint64_t NamedMutex::HoldStamp() const {
  if (!impl_ || !impl_->core->file.IsValid()) return 0;
  uint64_t stamp = 0;
  size_t n = 0;
  if (!impl_->core->file.ReadAt(kHoldStamp, &stamp, sizeof stamp, &n) || n != sizeof stamp) return 0;
  return stamp;
}

bool NamedMutex::Close() {
  if (!impl_) return false;
  impl_.reset();  // the last handle of the process takes the core, and any ownership, with it
  return true;
}

}  // namespace platform
