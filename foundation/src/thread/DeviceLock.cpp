/*
 * Holds a named mutex that is usable only if this object created the name. Lock() waits without
 * limit and counts successes in owned_; Unlock() gives back the whole count and closes the mutex,
 * so later Lock() calls return false.
 */
#include "foundation/DeviceLock.h"

#include "platform/named_mutex.h"

namespace vlThread {

struct DeviceLock::Handle {
  platform::NamedMutex mutex;
};

DeviceLock::DeviceLock(const std::string& name) : name_(name) {
  platform::CreateResult result = platform::CreateResult::Failed;
  platform::NamedMutex mutex = platform::NamedMutex::Create(name, false, &result);
  // A name that exists already (in this or another process) leaves the lock unusable for good.
  if (result == platform::CreateResult::Created && mutex.IsValid()) {
    handle_.reset(new Handle{std::move(mutex)});
  } else {
    mutex.Close();
  }
}

DeviceLock::~DeviceLock() {
  Unlock();
}

bool DeviceLock::Lock() {
  if (!handle_) return false;
  const platform::WaitResult w = handle_->mutex.Wait(platform::kInfinite);
  if (w == platform::WaitResult::Signalled) {
    ++owned_;
  } else {
    // An abandoned wait is released before closing, then treated as a failure that ends this
    // lock's use.
    if (w == platform::WaitResult::Abandoned) handle_->mutex.Release();
    handle_->mutex.Close();
    handle_.reset();
    owned_ = 0;
  }
  return IsLocked();
}

bool DeviceLock::Unlock() {
  if (!handle_) return false;
  for (; owned_ > 0; --owned_) handle_->mutex.Release();
  const bool closed = handle_->mutex.Close();
  handle_.reset();
  return closed;
}

bool DeviceLock::IsLocked() {
  // True from successful creation until Unlock() or a failed wait, whatever owned_ is.
  return handle_ != nullptr;
}

}  // namespace vlThread
