/*
 * Sets and reads a lower and upper bound, either in the device through text commands or in two
 * plain fields, with the same limit check in front of both. The default and full-range setters go
 * through SetLUT, so they get that check and the storage of the class at hand. The device variant
 * reads back what it wrote before it reports success. The free functions at the end derive the
 * automatic parameters from an ILUT and the capture geometry and send them one by one.
 */
#include "channel/LUT.h"

#include <cstdio>

#include "parts/FirmwareCommand.h"

namespace ORVA {

// Both bounds must lie within the configured range, ends included, and lower must be strictly
// below upper, so an equal pair is refused.
bool LutWithLimits::inLimits(uint32_t lower, uint32_t upper) const {
  const uint32_t lowest = static_cast<uint32_t>(limits_.lowest),
                 highest = static_cast<uint32_t>(limits_.highest);
  return lowest <= lower && lower <= highest && lowest <= upper && upper <= highest && lower < upper;
}

StatusCode LutWithLimits::SetDefaultLUT() {
  return SetLUT(static_cast<uint32_t>(limits_.defaultLower), static_cast<uint32_t>(limits_.defaultUpper));
}

StatusCode LutWithLimits::GetDefaultLUT(uint32_t* lower, uint32_t* upper) {
  *lower = static_cast<uint32_t>(limits_.defaultLower);
  *upper = static_cast<uint32_t>(limits_.defaultUpper);
  return STATUS_OK;
}

StatusCode LutWithLimits::SetFullLUT() {
  return SetLUT(static_cast<uint32_t>(limits_.lowest), static_cast<uint32_t>(limits_.highest));
}

StatusCode LutWithLimits::GetFullLUT(uint32_t* lowest, uint32_t* highest) {
  *lowest = static_cast<uint32_t>(limits_.lowest);
  *highest = static_cast<uint32_t>(limits_.highest);
  return STATUS_OK;
}

StatusCode LUT_HW::SetLUT(uint32_t lower, uint32_t upper) {
  if (!inLimits(lower, upper)) return ERR_INVALID_PARAM_VALUE;
  StatusCode code =
      part_command::Send(comm_, part_command::Format("lut 42 %lx %lx", static_cast<unsigned long>(lower),
                                                     static_cast<unsigned long>(upper)));
  if (code != STATUS_OK) return code;
  // The write counts as done only when the device reports the same pair back; a different pair
  // becomes ERR_DEVICE_IO.
  uint32_t readLower = 0, readUpper = 0;
  if ((code = GetLUT(&readLower, &readUpper)) != STATUS_OK) return code;
  return (readLower == lower && readUpper == upper) ? STATUS_OK : ERR_DEVICE_IO;
}

StatusCode LUT_HW::GetLUT(uint32_t* lower, uint32_t* upper) {
  std::string answer;
  StatusCode code = part_command::SendText(comm_, "lut", &answer);
  if (code != STATUS_OK) return code;
  // The first of the three hex numbers is parsed only to reach the bounds behind it. The outputs
  // stay untouched unless all three are present.
  unsigned long table = 0, low = 0, high = 0;
  if (std::sscanf(answer.c_str(), "%lx %lx %lx", &table, &low, &high) != 3) return ERR_DEVICE_IO;
  *lower = static_cast<uint32_t>(low);
  *upper = static_cast<uint32_t>(high);
  return STATUS_OK;
}

StatusCode LUT_HW::SetAutoLutParam(uint32_t index, uint32_t value) {
  StatusCode code =
      part_command::Send(comm_, part_command::Format("alp %x %lx", index, static_cast<unsigned long>(value)));
  if (code != STATUS_OK) return code;
  uint32_t readBack = 0;
  if ((code = GetAutoLutParam(index, &readBack)) != STATUS_OK) return code;
  return readBack == value ? STATUS_OK : ERR_DEVICE_IO;
}

StatusCode LUT_HW::GetAutoLutParam(uint32_t index, uint32_t* value) {
  return part_command::SendHex(comm_, part_command::Format("alp %x", index), value);
}

StatusCode LUT_HW::RunAutoLut(bool flag, uint32_t* lower, uint32_t* upper) {
  std::string answer;
  // The flag goes out inverted: true sends 0 and false sends 1.
  StatusCode code = part_command::SendText(comm_, part_command::Format("aol %d", flag ? 0 : 1), &answer);
  if (code != STATUS_OK) return code;
  unsigned long low = 0, high = 0;
  if (std::sscanf(answer.c_str(), " %lx %lx", &low, &high) != 2) return ERR_DEVICE_IO;
  *lower = static_cast<uint32_t>(low);
  *upper = static_cast<uint32_t>(high);
  return STATUS_OK;
}

// Probes by reading parameter 9; any failure counts as unsupported, a communication error
// included.
bool LUT_HW::IsAutoLutSupported() {
  uint32_t value = 0;
  return GetAutoLutParam(9, &value) == STATUS_OK;
}

StatusCode LUT_SW::SetLUT(uint32_t lower, uint32_t upper) {
  if (!inLimits(lower, upper)) return ERR_INVALID_PARAM_VALUE;
  lower_ = lower;
  upper_ = upper;
  return STATUS_OK;
}

StatusCode LUT_SW::GetLUT(uint32_t* lower, uint32_t* upper) {
  *lower = lower_;
  *upper = upper_;
  return STATUS_OK;
}

std::vector<AutoLutParam> AutoLutParams(ILUT& lut, int32_t width, double captureResolutionX) {
  std::vector<AutoLutParam> params;
  const double f = lut.GetAutoLutFraction();
  // Width 800 with a fraction of 0.25 gives 200 and 600; a fraction of 0 leaves both parameters
  // out.
  if (f != 0.0) {
    params.push_back({0, static_cast<uint32_t>(static_cast<int32_t>(width * f))});
    params.push_back({1, static_cast<uint32_t>(static_cast<int32_t>((1.0 - f) * width))});
  }
  // The negated product is sent as 16-bit two's complement: factors 2 and 8 give -16, sent as
  // 0xFFF0.
  const int32_t offset = -(lut.GetAutoLutIntFactor() * lut.GetAutoLutByteFactor());
  params.push_back({4, static_cast<uint32_t>(offset) & 0xFFFF});
  params.push_back({5, static_cast<uint32_t>(lut.GetDefaultUpper())});
  // The value grows with the square of the resolution: 100 at 500, 400 at 1000.
  const double scale = captureResolutionX / 500.0;
  params.push_back({6, static_cast<uint32_t>(static_cast<int32_t>(scale * scale * 100.0))});
  params.push_back({8, 1});
  return params;
}

StatusCode SendAutoLutParams(ILUT& lut, int32_t width, double captureResolutionX) {
  for (const AutoLutParam& p : AutoLutParams(lut, width, captureResolutionX)) {
    // The first failure ends the loop; parameters already sent are not taken back.
    StatusCode code = lut.SetAutoLutParam(p.index, p.value);
    if (code != STATUS_OK) return code;
  }
  return STATUS_OK;
}

}  // namespace ORVA
