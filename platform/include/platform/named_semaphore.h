#pragma once
// Named counting semaphore shared between processes ("C3Enable").
// Each unit taken is a lock on one slot of a file in <runtime>/semaphore, held by the process
// that took it, so the kernel gives the units of a dying process back. A unit is therefore
// released by the process that took it; the units missing from the initial count are held by
// the creating process. The object exists while any handle to the name is open.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/sync_result.h"

namespace platform {

class NamedSemaphore {
 public:
  NamedSemaphore();  // invalid handle
  ~NamedSemaphore();
  NamedSemaphore(NamedSemaphore&& other) noexcept;
  NamedSemaphore& operator=(NamedSemaphore&& other) noexcept;
  NamedSemaphore(const NamedSemaphore&) = delete;
  NamedSemaphore& operator=(const NamedSemaphore&) = delete;

  // Creates the semaphore (0 <= initialCount <= maximumCount, maximumCount >= 1) or opens the
  // existing one (result AlreadyExists; the counts given are then ignored).
  static NamedSemaphore Create(const std::string& name, int32_t initialCount, int32_t maximumCount,
                               CreateResult* result = nullptr);
  // Opens an existing semaphore; an invalid handle when no handle to the name is open anywhere.
  static NamedSemaphore Open(const std::string& name);

  bool IsValid() const { return impl_ != nullptr; }
  const std::string& Name() const;
  int32_t MaximumCount() const;

  // Takes one unit; Signalled or Timeout (0 makes one attempt, kInfinite waits without limit).
  WaitResult Wait(int32_t timeoutMs);
  // Gives back releaseCount units taken by this process; previousCount receives the count
  // before the release. False (nothing changed) when the count would pass the maximum or this
  // process holds fewer units.
  bool Release(int32_t releaseCount, int32_t* previousCount = nullptr);
  // The current count (a snapshot).
  int32_t CurrentCount() const;
  // Closes the handle. Units this process took stay taken while it has another handle to the
  // name open; closing its last one gives them back.
  bool Close();

 private:
  static NamedSemaphore Join(const std::string& name, bool create, int32_t initialCount, int32_t maximumCount,
                             CreateResult* result);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
