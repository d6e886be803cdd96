#pragma once
// Results shared by the named synchronisation objects.
#include <cstdint>

namespace platform {

// A wait without a time limit.
constexpr int32_t kInfinite = -1;

enum class CreateResult {
  Created,        // this handle brought the object into being
  AlreadyExists,  // another handle (in any process) had it open; this one refers to the same object
  Failed,         // no handle (bad name, runtime folder unusable, ...)
};

enum class WaitResult {
  Signalled,  // acquired
  Abandoned,  // acquired, but the previous holder ended without releasing it
  Timeout,
  Failed,  // invalid handle or a system error
};

}  // namespace platform
