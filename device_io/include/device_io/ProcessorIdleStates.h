#pragma once
// Processor idle states off while isochronous captures run, and back on when the last of them
// (in any process) has ended. The count of users is the named semaphore "C3Enable" (3000 minus
// the users); a process that dies gives its units back. The power functions come from the
// system's power-profile library, loaded for each change.
#include <cstdint>

#include "foundation/DynLoadDLL.h"

namespace platform {
class NamedSemaphore;
}

namespace device_io {

constexpr int32_t kIdleStateUsersCount = 3000;

// enable false: this user wants idle states off (handle opened and kept); true: back on, done
// only by the user that brings the count back to 3000. 0 when the power settings were applied;
// 1 when others remain (or the release failed); else SetProcessorIdleDisable's result.
int SetProcessorIdleStates(bool enable, platform::NamedSemaphore* handle);
// The legacy processor power policy of information level 18 (AC) or 19 (DC): -1 on failure,
// else the promotion bit the second policy had before.
int SetProcessorIdlePolicyLegacy(int32_t level, bool enable);
// The active scheme's processor idle-disable setting (AC and DC): -1 on failure, else the result
// of applying the scheme.
int SetProcessorIdleDisable(bool enable);

// The system's major version as the version query gives it (this system reports 6).
bool QuerySystemMajorVersion(uint32_t* major);

struct PowerGuid {
  uint32_t data1;
  uint16_t data2, data3;
  uint8_t data4[8];
};

class DynLoadDLL_PowrProf : public DynLoadDLL {
 public:
  using CallNtPowerInformationFn = uint32_t (*)(int32_t, void*, uint32_t, void*, uint32_t);
  // The library's GUID arguments travel as untyped pointers (its records are its own).
  using PowerGetActiveSchemeFn = uint32_t (*)(void*, void**);
  using PowerSetActiveSchemeFn = uint32_t (*)(void*, const void*);
  using PowerWriteValueIndexFn = uint32_t (*)(void*, const void*, const void*, const void*, uint32_t);

  DynLoadDLL_PowrProf();
  ~DynLoadDLL_PowrProf() override;

  // Each gives 1 without a call when the library is not loaded.
  uint32_t CallNtPowerInformation(int32_t level, void* input, uint32_t inputLength, void* output,
                                  uint32_t outputLength);
  uint32_t PowerGetActiveScheme(void* root, PowerGuid** scheme);
  uint32_t PowerSetActiveScheme(void* root, const PowerGuid* scheme);
  uint32_t PowerWriteACValueIndex(void* root, const PowerGuid* scheme, const PowerGuid* subgroup,
                                  const PowerGuid* setting, uint32_t value);
  uint32_t PowerWriteDCValueIndex(void* root, const PowerGuid* scheme, const PowerGuid* subgroup,
                                  const PowerGuid* setting, uint32_t value);

  int32_t ResolveEntryPoints() override;
  int32_t ClearEntryPoints() override;

 private:
  CallNtPowerInformationFn callNtPowerInformation_ = nullptr;
  PowerGetActiveSchemeFn powerGetActiveScheme_ = nullptr;
  PowerSetActiveSchemeFn powerSetActiveScheme_ = nullptr;
  PowerWriteValueIndexFn powerWriteACValueIndex_ = nullptr;
  PowerWriteValueIndexFn powerWriteDCValueIndex_ = nullptr;
};

}  // namespace device_io
