#pragma once
// Named mutex shared between processes ("Global\ORVA_%s", "OV1394MutexCommand").
// Ownership belongs to a thread and is recursive, as with the system it stands in for. Across
// processes it is a file lock in <runtime>/mutex, so the kernel releases it when the holder
// dies; the next waiter then gets WaitResult::Abandoned and owns the mutex.
// The object exists while any handle to the name is open; handles are not inherited by
// child processes (a forked child's copies become invalid).
#include <cstdint>
#include <memory>
#include <string>

#include "platform/sync_result.h"

namespace platform {

class NamedMutex {
 public:
  NamedMutex();  // invalid handle
  ~NamedMutex();
  NamedMutex(NamedMutex&& other) noexcept;
  NamedMutex& operator=(NamedMutex&& other) noexcept;
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Creates the mutex or opens the existing one (result AlreadyExists; initialOwner is then
  // ignored). With initialOwner the calling thread owns a newly created mutex.
  static NamedMutex Create(const std::string& name, bool initialOwner, CreateResult* result = nullptr);
  // Opens an existing mutex; an invalid handle when no handle to the name is open anywhere.
  static NamedMutex Open(const std::string& name);

  bool IsValid() const { return impl_ != nullptr; }
  const std::string& Name() const;

  // Acquires for the calling thread; timeoutMs kInfinite waits without limit, 0 makes one attempt.
  WaitResult Wait(int32_t timeoutMs);
  // Releases one level of the calling thread's ownership; false when it does not own it.
  bool Release();
  // Moves with every new owner and every release, by any thread of any process, since the
  // mutex's file was made (an owner's recursive waits and releases do not move it): a waiter that
  // reads one stamp before and after its wait met one hold all along. 0 for an invalid handle.
  uint64_t HoldStamp() const;
  // Closes the handle. Ownership held by this process's threads stays while the process has
  // another handle to the name open; closing its last one abandons it.
  bool Close();

 private:
  static NamedMutex Join(const std::string& name, bool create, bool initialOwner, CreateResult* result);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
