#pragma once
// What the power-profile stand-in keeps, in <runtime>/powrprof/state (one "key value" per line):
// the processor power policies for AC and DC (76-byte records as the information levels 18 and
// 19 give them), the idle-disable setting of the active scheme for AC and DC, how often the
// scheme was applied, and whether the legacy policy levels work on this system.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace powrprof_stub {

constexpr size_t kPolicySize = 76;
using Policy = std::array<uint8_t, kPolicySize>;

struct PowerState {
  Policy ac{};
  Policy dc{};
  uint32_t idleDisableAc = 0;
  uint32_t idleDisableDc = 0;
  uint32_t schemeApplied = 0;
  uint32_t policyWrites = 0;
  bool legacyLevels = true;  // false: levels 18 and 19 fail

  // A fresh system: three idle policies, promotion allowed, idle states on.
  static PowerState Default();
  bool DisableCStates(bool dc) const;
  bool AllowPromotion(bool dc, int policy) const;
};

std::string StatePath();
// The state under an exclusive file lock: change runs between reading and writing it back.
// Without a file, the default state. False when the file cannot be used.
bool Update(const std::function<void(PowerState&)>& change);
bool Load(PowerState* state);
bool Save(const PowerState& state);

}  // namespace powrprof_stub
