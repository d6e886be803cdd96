/*
 * Offers byte-range locks on a file through Linux open-file-description locks, which belong to the
 * open file and not to the process. A forked child would share that open file and its locks, so a
 * registry lists the lock descriptors and the fork handlers replace them with /dev/null in the
 * child. The child also raises a generation number, which makes each LockFile it inherited
 * invalid. Opening, closing and forking all take the registry's mutex, so the list matches the
 * open descriptors at the moment of a fork.
 */
#include "sync/lock_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "platform/sync_result.h"

namespace platform {
namespace sync {
namespace {

// Every lock descriptor of this process, so that a forked child can drop them all.
struct Registry {
  std::mutex mutex;
  std::set<int> fds;
  // Starts at 1 so that the 0 left in a moved-from handle never matches.
  std::atomic<uint64_t> generation{1};
};

void forkPrepare();
void forkParent();
void forkChild();

Registry& registry() {
  // The initialiser of a static local runs once even with several threads, so the fork handlers
  // are registered only once.
  static Registry* r = [] {
    auto* reg = new Registry;  // never destroyed: static handles may outlive it at exit
    pthread_atfork(forkPrepare, forkParent, forkChild);
    return reg;
  }();
  return *r;
}

void forkPrepare() {
  // Held until after the fork, so no other thread can be halfway through changing the set when the
  // child's copy is made.
  registry().mutex.lock();
}
void forkParent() {
  registry().mutex.unlock();
}
void forkChild() {
  Registry& r = registry();
  int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int fd : r.fds) {
    // Keeps the number taken and drops the child's share of the lock; still not inherited by exec.
    if (devNull >= 0) dup3(devNull, fd, O_CLOEXEC);
  }
  if (devNull >= 0) close(devNull);
  // The numbers no longer refer to lock files in this process, so another fork must not overwrite
  // them again.
  r.fds.clear();
  r.generation.fetch_add(1);
  r.mutex.unlock();
}

// A length of 0 reaches to the end of the file, however far it grows.
struct flock lockRange(short type, off_t offset, off_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  fl.l_pid = 0;  // required for open-file-description locks
  return fl;
}

bool setLock(int fd, int cmd, short type, off_t offset, off_t length) {
  struct flock fl = lockRange(type, offset, length);
  for (;;) {
    if (fcntl(fd, cmd, &fl) == 0) return true;
    // A signal only repeats the call; for other failures errno is left for LockTimed to examine.
    if (errno != EINTR) return false;
  }
}

}  // namespace

// For descriptors opened elsewhere. Call ForgetForFork before closing one, or a later child may
// put /dev/null over an unrelated file that got the same number.
void DropInForkedChild(int fd) {
  if (fd < 0) return;
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.fds.insert(fd);
}

void ForgetForFork(int fd) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.fds.erase(fd);
}

LockFile::~LockFile() {
  Close();
}

LockFile::LockFile(LockFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), generation_(std::exchange(other.generation_, 0)) {}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
  // Without this test, moving a handle to itself would close its file.
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    generation_ = std::exchange(other.generation_, 0);
  }
  return *this;
}

bool LockFile::Open(const std::string& path) {
  // Done before taking the mutex, which Close locks too and which isn't recursive. If opening then
  // fails, the handle stays closed.
  Close();
  Registry& r = registry();
  // Covers both open and insert, so a fork can't happen while the descriptor is open but not yet
  // listed.
  std::lock_guard<std::mutex> lock(r.mutex);
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  r.fds.insert(fd);
  fd_ = fd;
  generation_ = r.generation.load();
  return true;
}

bool LockFile::IsValid() const {
  return fd_ >= 0 && generation_ == registry().generation.load();
}

void LockFile::Close() {
  if (fd_ < 0) return;
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (generation_ == r.generation.load()) {
    // Erased before the close and under the same mutex, so a number reused by another thread's
    // Open can't be removed by mistake.
    r.fds.erase(fd_);
    close(fd_);
  }
  // A handle from before a fork: its number now holds /dev/null, which the child may close itself.
  fd_ = -1;
}

bool LockFile::TryLock(off_t offset, off_t length, bool exclusive) {
  return IsValid() && setLock(fd_, F_OFD_SETLK, exclusive ? F_WRLCK : F_RDLCK, offset, length);
}

bool LockFile::LockWait(off_t offset, off_t length, bool exclusive) {
  return IsValid() && setLock(fd_, F_OFD_SETLKW, exclusive ? F_WRLCK : F_RDLCK, offset, length);
}

bool LockFile::LockTimed(off_t offset, off_t length, bool exclusive, int32_t timeoutMs) {
  if (timeoutMs == kInfinite) return LockWait(offset, length, exclusive);
  // kInfinite was handled above; any other negative time counts as 0 and allows a single try.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    if (TryLock(offset, length, exclusive)) return true;
    // Only a conflict with another lock is worth waiting for. Validity is tested first because
    // errno says nothing about this call when the handle was invalid.
    if (!IsValid() || (errno != EAGAIN && errno != EACCES)) return false;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
    // Pauses run 200, 400, 800, 1600, 3200, 6400 and then 10000 microseconds. The last is cut to
    // the time left, and one more try follows it.
    std::this_thread::sleep_for(std::min(pause, left));
    pause = std::min(pause * 2, std::chrono::microseconds(10000));
  }
}

bool LockFile::Unlock(off_t offset, off_t length) {
  return IsValid() && setLock(fd_, F_OFD_SETLK, F_UNLCK, offset, length);
}

// Asks as if for a write lock, which conflicts with shared and exclusive locks alike; locks held
// through this same open file don't count. A failed query also returns false. A found length of 0
// means up to the end of the file.
bool LockFile::FindForeignLock(off_t offset, off_t length, off_t* start, off_t* foundLength) const {
  if (!IsValid()) return false;
  struct flock fl = lockRange(F_WRLCK, offset, length);
  if (fcntl(fd_, F_OFD_GETLK, &fl) != 0 || fl.l_type == F_UNLCK) return false;
  if (start) *start = fl.l_start;
  if (foundLength) *foundLength = fl.l_len;
  return true;
}

bool LockFile::ReadAt(off_t offset, void* data, size_t size, size_t* got) const {
  if (!IsValid()) return false;
  ssize_t n;
  do {
    n = pread(fd_, data, size, offset);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return false;
  // Fewer bytes than asked, or 0 at the end of the file, is still success, so callers must look at
  // got.
  if (got) *got = static_cast<size_t>(n);
  return true;
}

bool LockFile::WriteAt(off_t offset, const void* data, size_t size) {
  if (!IsValid()) return false;
  ssize_t n;
  do {
    n = pwrite(fd_, data, size, offset);
  } while (n < 0 && errno == EINTR);
  // A short write counts as failure, though some bytes may already be in the file.
  return n == static_cast<ssize_t>(size);
}

}  // namespace sync
}  // namespace platform
