/*
 * Turns processor idle states off and on through the Windows power library, with a named semaphore
 * counting the users that want them off. A call first settles the count, then rewrites the AC and
 * DC policies as raw bytes, and falls back to the active power scheme's setting if either rewrite
 * fails. Each of these policy functions loads the library into a local object, whose wrappers give
 * a non-zero code when an entry point is absent. Enabling leaves the policies alone while other
 * users still hold a count.
 */
#include "device_io/ProcessorIdleStates.h"

#include <cstdlib>
#include <cstring>

#include "Context.h"
#include "platform/named_semaphore.h"

namespace device_io {

namespace {

// Room for a 16-byte head and three 20-byte entries: 16 + 3 * 20 = 76.
constexpr size_t kPolicySize = 76;
constexpr int32_t kLevelAc = 18, kLevelDc = 19;
constexpr PowerGuid kProcessorSubgroup = {
    0x54533251, 0x82BE, 0x4824, {0x96, 0xC1, 0x47, 0xB6, 0x0B, 0x74, 0x0D, 0x00}};
constexpr PowerGuid kIdleDisable = {
    0x5D76A2CA, 0xE8C0, 0x402F, {0xA1, 0x33, 0x21, 0x58, 0x49, 0x2D, 0x58, 0xAD}};

}  // namespace

// An unset or empty variable gives 6. "5" gives 5 and text without leading digits gives 0; both
// rule out the scheme functions, which need 6.
bool QuerySystemMajorVersion(uint32_t* major) {
  // Tests stand in for older systems through ORVA_SYSTEM_VERSION.
  const char* v = std::getenv("ORVA_SYSTEM_VERSION");
  *major = v && *v ? static_cast<uint32_t>(std::strtoul(v, nullptr, 10)) : 6;
  return true;
}

DynLoadDLL_PowrProf::DynLoadDLL_PowrProf() : DynLoadDLL("PowrProf.dll") {}

// Unloads while this object is still whole: once the base destructor runs, virtual calls no longer
// reach this class.
DynLoadDLL_PowrProf::~DynLoadDLL_PowrProf() {
  Unload();
}

int32_t DynLoadDLL_PowrProf::ResolveEntryPoints() {
  uint32_t major = 0;
  if (!QuerySystemMajorVersion(&major)) return kEntryPointMissing;
  callNtPowerInformation_ =
      reinterpret_cast<CallNtPowerInformationFn>(GetProcAddress("CallNtPowerInformation"));
  // From version 6 on, one missing scheme function fails the whole load, even if the legacy call
  // was found. Below 6 the legacy call alone decides.
  if (major >= 6) {
    powerGetActiveScheme_ = reinterpret_cast<PowerGetActiveSchemeFn>(GetProcAddress("PowerGetActiveScheme"));
    powerSetActiveScheme_ = reinterpret_cast<PowerSetActiveSchemeFn>(GetProcAddress("PowerSetActiveScheme"));
    powerWriteACValueIndex_ =
        reinterpret_cast<PowerWriteValueIndexFn>(GetProcAddress("PowerWriteACValueIndex"));
    powerWriteDCValueIndex_ =
        reinterpret_cast<PowerWriteValueIndexFn>(GetProcAddress("PowerWriteDCValueIndex"));
    if (!powerGetActiveScheme_ || !powerSetActiveScheme_ || !powerWriteACValueIndex_ ||
        !powerWriteDCValueIndex_)
      return kEntryPointMissing;
  }
  return callNtPowerInformation_ ? kLoaded : kEntryPointMissing;
}

int32_t DynLoadDLL_PowrProf::ClearEntryPoints() {
  callNtPowerInformation_ = nullptr;
  powerGetActiveScheme_ = nullptr;
  powerSetActiveScheme_ = nullptr;
  powerWriteACValueIndex_ = nullptr;
  powerWriteDCValueIndex_ = nullptr;
  return 0;
}

uint32_t DynLoadDLL_PowrProf::CallNtPowerInformation(int32_t level, void* input, uint32_t inputLength,
                                                     void* output, uint32_t outputLength) {
  // Callers test for non-zero, so an absent library or function reads to them like a failed call.
  // The other wrappers follow the same rule.
  if (!IsLoaded() || !callNtPowerInformation_) return 1;
  return callNtPowerInformation_(level, input, inputLength, output, outputLength);
}
uint32_t DynLoadDLL_PowrProf::PowerGetActiveScheme(void* root, PowerGuid** scheme) {
  if (!IsLoaded() || !powerGetActiveScheme_) return 1;
  return powerGetActiveScheme_(root, reinterpret_cast<void**>(scheme));
}
uint32_t DynLoadDLL_PowrProf::PowerSetActiveScheme(void* root, const PowerGuid* scheme) {
  if (!IsLoaded() || !powerSetActiveScheme_) return 1;
  return powerSetActiveScheme_(root, scheme);
}
uint32_t DynLoadDLL_PowrProf::PowerWriteACValueIndex(void* root, const PowerGuid* scheme,
                                                     const PowerGuid* subgroup, const PowerGuid* setting,
                                                     uint32_t value) {
  if (!IsLoaded() || !powerWriteACValueIndex_) return 1;
  return powerWriteACValueIndex_(root, scheme, subgroup, setting, value);
}
uint32_t DynLoadDLL_PowrProf::PowerWriteDCValueIndex(void* root, const PowerGuid* scheme,
                                                     const PowerGuid* subgroup, const PowerGuid* setting,
                                                     uint32_t value) {
  if (!IsLoaded() || !powerWriteDCValueIndex_) return 1;
  return powerWriteDCValueIndex_(root, scheme, subgroup, setting, value);
}

// Returns a flag's earlier state (0 or 1), or -1 on failure, so callers must test for a negative
// value, not for non-zero.
int SetProcessorIdlePolicyLegacy(int32_t level, bool enable) {
  DynLoadDLL_PowrProf library;
  if (library.Load() != 0) return -1;
  uint8_t policy[kPolicySize] = {};
  // The current policy is read first so that the bytes not changed below are written back as they
  // were.
  if (library.CallNtPowerInformation(level, nullptr, 0, policy, sizeof policy) != 0) return -1;
  // Taken before the loop can change it: byte 16 + 20 + 16 = 52 holds the flags of the second
  // entry.
  const int result = (policy[16 + 20 + 16] >> 1) & 1;
  // The cap of 3 keeps the last flags byte at 16 + 40 + 16 = 72, inside the buffer.
  const int count = policy[12] < 3 ? policy[12] : 3;
  // The two flags have opposite senses: enabling clears bit 0 here but sets bit 1 in the entries.
  if (enable)
    policy[8] &= ~1;
  else
    policy[8] |= 1;
  for (int i = 0; i < count; ++i) {
    uint8_t& flags = policy[16 + 20 * i + 16];
    flags = enable ? (flags | 2) : (flags & ~2);
  }
  if (library.CallNtPowerInformation(level, policy, sizeof policy, nullptr, 0) != 0) return -1;
  return result;
}

int SetProcessorIdleDisable(bool enable) {
  uint32_t major = 0;
  if (!QuerySystemMajorVersion(&major) || major < 6) return -1;
  DynLoadDLL_PowrProf library;
  if (library.Load() != 0) return -1;
  PowerGuid* scheme = nullptr;
  if (library.PowerGetActiveScheme(nullptr, &scheme) != 0 || !scheme) return -1;
  // The setting says "disable", hence the inversion.
  const uint32_t value = enable ? 0 : 1;
  if (library.PowerWriteACValueIndex(nullptr, scheme, &kProcessorSubgroup, &kIdleDisable, value) != 0 ||
      library.PowerWriteDCValueIndex(nullptr, scheme, &kProcessorSubgroup, &kIdleDisable, value) != 0)
    return -1;
  // Windows applies changed values of the active scheme once it is activated again, so this must
  // follow both writes.
  return static_cast<int>(library.PowerSetActiveScheme(nullptr, scheme));
}

int SetProcessorIdleStates(bool enable, platform::NamedSemaphore* handle) {
  if (!handle->IsValid())
    *handle = platform::NamedSemaphore::Create("C3Enable", kIdleStateUsersCount, kIdleStateUsersCount);
  if (!enable) {
    handle->Wait(0);
  } else {
    // Receives the count from before the release; the maximum less one means that this user was
    // the last one out.
    int32_t previous = 0;
    if (!handle->Release(1, &previous)) return 1;
    // Dropped before the last-user test, so this user lets go of the semaphore even when others
    // still hold counts.
    handle->Close();
    *handle = platform::NamedSemaphore();
    if (previous != kIdleStateUsersCount - 1) return 1;
  }
  // A failure for AC skips the DC attempt; the fallback then writes both values itself.
  if (SetProcessorIdlePolicyLegacy(kLevelAc, enable) < 0 ||
      SetProcessorIdlePolicyLegacy(kLevelDc, enable) < 0)
    return SetProcessorIdleDisable(enable);
  return 0;
}

// The semaphore stays in the context between calls, so a later enable releases through the handle
// that the disable waited on.
void OV1394_IdleStates(OV1394_Context* context, bool enable) {
  SetProcessorIdleStates(enable, &context->idleHandle);
}

}  // namespace device_io
