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
// File content bytes 8-15: the acquisition count, written by each new owner.
constexpr off_t kAcquisitionCount = 8;

// The mutex as this process sees it: one per name, shared by all of the process's handles.
struct MutexCore {
  std::string path;
  sync::LockFile file;
  std::mutex m;
  std::condition_variable cv;
  uint32_t owner = 0;  // owning (or acquiring) thread
  int recursion = 0;   // 0 while the owner is still acquiring
};

void markHeld(MutexCore& core, bool held) {
  unsigned char v = held ? 1 : 0;
  core.file.WriteAt(kHeldMarker, &v, 1);
}

uint64_t readCount(const sync::LockFile& file) {
  uint64_t count = 0;
  size_t n = 0;
  if (!file.ReadAt(kAcquisitionCount, &count, sizeof count, &n) || n != sizeof count) return 0;
  return count;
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
    markHeld(*impl->core, false);  // a fresh object owes nothing to an earlier one's holder
    return true;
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
  if (got) {
    // The held marker and the count in one read and one write: this is every acquisition's cost.
    unsigned char head[kAcquisitionCount + sizeof(uint64_t)] = {};
    size_t n = 0;
    if (!core.file.ReadAt(kHeldMarker, head, sizeof head, &n)) n = 0;
    abandoned = n >= 1 && head[kHeldMarker] == 1;
    uint64_t count = 0;
    if (n == sizeof head) std::memcpy(&count, head + kAcquisitionCount, sizeof count);
    ++count;
    head[kHeldMarker] = 1;
    std::memcpy(head + kAcquisitionCount, &count, sizeof count);
    core.file.WriteAt(kHeldMarker, head, sizeof head);
  }

  lock.lock();
  if (!got) {
    core.owner = 0;
    core.cv.notify_all();
    return core.file.IsValid() ? WaitResult::Timeout : WaitResult::Failed;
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
  markHeld(core, false);
  core.file.Unlock(kOwnerByte, 1);
  core.owner = 0;
  core.cv.notify_all();
  return true;
}

uint64_t NamedMutex::Acquisitions() const {
  if (!impl_ || !impl_->core->file.IsValid()) return 0;
  return readCount(impl_->core->file);
}

bool NamedMutex::Close() {
  if (!impl_) return false;
  impl_.reset();  // the last handle of the process takes the core, and any ownership, with it
  return true;
}

}  // namespace platform
