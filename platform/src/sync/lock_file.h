#pragma once
// A file whose byte ranges serve as open-file-description locks: conflicting between any two
// opens (in one process or several) and dropped by the kernel when the last descriptor of the
// open goes, so a dead process holds nothing. Descriptors are close-on-exec, and a forked
// child's copies are replaced by /dev/null so that a child never keeps its parent's locks alive.
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace platform {
namespace sync {

class LockFile {
 public:
  LockFile() = default;
  ~LockFile();
  LockFile(LockFile&& other) noexcept;
  LockFile& operator=(LockFile&& other) noexcept;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // Opens (creating, mode 0600) the file; false with errno set on failure.
  bool Open(const std::string& path);
  // False also in a forked child for a file opened before the fork.
  bool IsValid() const;
  void Close();

  bool TryLock(off_t offset, off_t length, bool exclusive);
  // Blocks until the lock is granted.
  bool LockWait(off_t offset, off_t length, bool exclusive);
  // Retries TryLock until the deadline (kInfinite: blocks).
  bool LockTimed(off_t offset, off_t length, bool exclusive, int32_t timeoutMs);
  bool Unlock(off_t offset, off_t length);
  // First range within [offset, offset + length) that another open holds against an exclusive
  // lock; false when there is none (or on error).
  bool FindForeignLock(off_t offset, off_t length, off_t* start, off_t* foundLength) const;

  bool ReadAt(off_t offset, void* data, size_t size, size_t* got) const;
  bool WriteAt(off_t offset, const void* data, size_t size);

 private:
  int fd_ = -1;
  uint64_t generation_ = 0;
};

// For lock descriptors kept outside a LockFile (flock-based markers): in a forked child the
// descriptor is replaced by /dev/null, so the child never keeps the lock alive. Forget it before
// closing it.
void DropInForkedChild(int fd);
void ForgetForFork(int fd);

}  // namespace sync
}  // namespace platform
