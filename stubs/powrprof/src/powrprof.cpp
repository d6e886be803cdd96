// The entry points of the power-profile stand-in, as the idle-state control binds them.
#include <cstdint>
#include <cstring>

#include "powrprof_stub/PowerState.h"

namespace {

struct PowerGuid {
  uint32_t data1;
  uint16_t data2, data3;
  uint8_t data4[8];
};

constexpr int32_t kProcessorPowerPolicyAc = 18;
constexpr int32_t kProcessorPowerPolicyDc = 19;
constexpr uint32_t kStatusSuccess = 0;
// CallNtPowerInformation answers with the NTSTATUS codes, the scheme functions with the Win32
// error codes below; the two sets must not be mixed.
constexpr uint32_t kStatusInvalidParameter = 0xC000000D;
constexpr uint32_t kStatusNotImplemented = 0xC0000002;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorFailure = 31;
// The processor settings subgroup and its idle-disable setting.
constexpr PowerGuid kProcessorSubgroup = {
    0x54533251, 0x82BE, 0x4824, {0x96, 0xC1, 0x47, 0xB6, 0x0B, 0x74, 0x0D, 0x00}};
constexpr PowerGuid kIdleDisable = {
    0x5D76A2CA, 0xE8C0, 0x402F, {0xA1, 0x33, 0x21, 0x58, 0x49, 0x2D, 0x58, 0xAD}};
// The active scheme (balanced); callers never free it here.
PowerGuid g_activeScheme = {0x381B4222, 0xF694, 0x41F0, {0x96, 0x85, 0xFF, 0x5B, 0xB2, 0x60, 0xDF, 0x2E}};

// A null pointer matches nothing. Comparing raw bytes works because the fields (4 + 2 + 2 + 8 = 16
// bytes) leave no padding between them.
bool same(const PowerGuid* a, const PowerGuid& b) {
  return a && std::memcmp(a, &b, sizeof b) == 0;
}

// Shared by the AC and DC entry points, which differ only in the last argument. Just one setting
// of one scheme is accepted; any other combination, or a null GUID, is refused before the state
// file is touched. The value is stored as given, without a range check.
uint32_t writeIndex(const PowerGuid* scheme, const PowerGuid* subgroup, const PowerGuid* setting,
                    uint32_t value, bool dc) {
  if (!same(scheme, g_activeScheme) || !same(subgroup, kProcessorSubgroup) || !same(setting, kIdleDisable))
    return kErrorInvalidParameter;
  bool ok = powrprof_stub::Update(
      [&](powrprof_stub::PowerState& s) { (dc ? s.idleDisableDc : s.idleDisableAc) = value; });
  return ok ? 0 : kErrorFailure;
}

}  // namespace

extern "C" {

// Reads a policy, replaces it, or does both in one locked step, depending on which of the two
// pointers is set. The level picks the AC or DC record.
__attribute__((visibility("default"))) uint32_t CallNtPowerInformation(int32_t level, void* input,
                                                                       uint32_t inputLength, void* output,
                                                                       uint32_t outputLength) {
  if (level != kProcessorPowerPolicyAc && level != kProcessorPowerPolicyDc) return kStatusNotImplemented;
  const bool dc = level == kProcessorPowerPolicyDc;
  uint32_t status = kStatusSuccess;
  // A return inside the lambda ends only the change. Update then still writes the state back, and
  // the reason for the refusal travels out through status.
  bool ok = powrprof_stub::Update([&](powrprof_stub::PowerState& s) {
    if (!s.legacyLevels) {
      status = kStatusNotImplemented;
      return;
    }
    powrprof_stub::Policy& p = dc ? s.dc : s.ac;
    if (input) {
      // The input must have exactly the record's size, while the output buffer further down may be
      // larger and gets only the first 76 bytes filled.
      if (inputLength != powrprof_stub::kPolicySize) {
        status = kStatusInvalidParameter;
        return;
      }
      std::memcpy(p.data(), input, p.size());
      // Counts accepted writes only; a pure read or a refused input leaves it alone.
      ++s.policyWrites;
    }
    // Runs after the input was stored, so a call with both pointers gets the new policy back.
    if (output) {
      if (outputLength < powrprof_stub::kPolicySize) {
        status = kStatusInvalidParameter;
        return;
      }
      std::memcpy(output, p.data(), p.size());
    }
  });
  // When the state file cannot be used, status still says success, so it must not be returned; the
  // caller sees the level as not implemented.
  return ok ? status : kStatusNotImplemented;
}

// Hands out the address of the one static GUID, so the pointer stays valid for as long as the
// library is loaded.
__attribute__((visibility("default"))) uint32_t PowerGetActiveScheme(void*, void** scheme) {
  if (!scheme) return kErrorInvalidParameter;
  *scheme = &g_activeScheme;
  return 0;
}

// Applying the scheme copies no values, because writeIndex has already stored them in the state.
// It only counts the call, and a GUID other than the active one is refused uncounted.
__attribute__((visibility("default"))) uint32_t PowerSetActiveScheme(void*, const void* scheme) {
  if (!same(static_cast<const PowerGuid*>(scheme), g_activeScheme)) return kErrorInvalidParameter;
  return powrprof_stub::Update([](powrprof_stub::PowerState& s) { ++s.schemeApplied; }) ? 0 : kErrorFailure;
}

__attribute__((visibility("default"))) uint32_t PowerWriteACValueIndex(void*, const void* scheme,
                                                                       const void* subgroup,
                                                                       const void* setting, uint32_t value) {
  return writeIndex(static_cast<const PowerGuid*>(scheme), static_cast<const PowerGuid*>(subgroup),
                    static_cast<const PowerGuid*>(setting), value, false);
}

__attribute__((visibility("default"))) uint32_t PowerWriteDCValueIndex(void*, const void* scheme,
                                                                       const void* subgroup,
                                                                       const void* setting, uint32_t value) {
  return writeIndex(static_cast<const PowerGuid*>(scheme), static_cast<const PowerGuid*>(subgroup),
                    static_cast<const PowerGuid*>(setting), value, true);
}

}  // extern "C"
