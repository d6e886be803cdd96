#pragma once
// vlThread::DeviceLock: a named system mutex that keeps a name (a scanner) to one process. Only the
// first object, in any process, that creates the name can lock; the kernel releases the name when
// its holder dies.
#include <memory>
#include <string>

namespace vlThread {

class DeviceLock {
 public:
  explicit DeviceLock(const std::string& name);
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;
  virtual ~DeviceLock();

  // Waits without limit; a wait that does not succeed cleanly (an abandoned mutex included) gives
  // the lock up. Returns IsLocked().
  virtual bool Lock();
  // Releases and gives the lock up for good; false when nothing was held.
  virtual bool Unlock();
  // True while the handle is held: from a successful construction until Unlock or a failed Lock.
  virtual bool IsLocked();

  const std::string& GetName() const { return name_; }

 private:
  struct Handle;
  std::string name_;
  std::unique_ptr<Handle> handle_;
  int owned_ = 0;  // successful Lock calls not yet released
};

}  // namespace vlThread
