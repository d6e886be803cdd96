#include "runtime/owner_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <vector>

namespace platform {
namespace {

constexpr char kSuffix[] = ".lock";
constexpr size_t kSuffixLength = sizeof kSuffix - 1;

bool SameFile(int fd, const std::string& path) {
  struct stat held {
  }, named{};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
         held.st_dev == named.st_dev;
}

// Locks an existing lock file, or -1 (missing, held, or not ours any more).
int LockExisting(const std::string& lockPath, bool create) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int saved = errno;
      ::close(fd);
      errno = saved;
      return -1;
    }
    if (SameFile(fd, lockPath)) return fd;
    ::close(fd);  // removed by its last owner meanwhile
    if (!create) {
      errno = ENOENT;
      return -1;
    }
  }
  errno = EWOULDBLOCK;
  return -1;
}

}  // namespace

int TakeOwnerLock(const std::string& lockPath) {
  // A sweep holds a stale file's lock for an instant only: a few short retries tell it from an owner.
  for (int attempt = 0;; ++attempt) {
    int fd = LockExisting(lockPath, true);
    if (fd >= 0 || errno != EWOULDBLOCK || attempt == 5) return fd;
    ::usleep(1000);
  }
}

void ReleaseOwnerLock(int fd, const std::string& lockPath) {
  if (fd < 0) return;
  if (SameFile(fd, lockPath)) ::unlink(lockPath.c_str());
  ::close(fd);
}

void SweepStaleOwnerLocks(const std::string& folder) {
  static std::mutex lock;
  static std::set<std::string> swept;
  {
    std::lock_guard<std::mutex> g(lock);
    if (!swept.insert(folder).second) return;
  }
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > kSuffixLength &&
          name.compare(name.size() - kSuffixLength, kSuffixLength, kSuffix) == 0)
        names.push_back(name);
    }
    ::closedir(d);
  }
  for (const std::string& name : names) {
    const std::string lockPath = folder + "/" + name;
    int fd = LockExisting(lockPath, false);
    if (fd < 0) continue;  // a live owner, or gone already
    ::unlink((folder + "/" + name.substr(0, name.size() - kSuffixLength)).c_str());
    ReleaseOwnerLock(fd, lockPath);
  }
}

}  // namespace platform
