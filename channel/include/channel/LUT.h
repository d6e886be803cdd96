#pragma once
// The two look-up tables: LUT_HW keeps the window in the scanner's firmware (with the automatic
// LUT), LUT_SW only on the host for models that apply it in software.
#include <vector>

#include "channel/ILUT.h"
#include "channel/PartConfigs.h"

namespace device_io {
class Device;
}

namespace ORVA {

// What both share: the limits and their plain answers.
class LutWithLimits : public ILUT {
 public:
  explicit LutWithLimits(const LutLimits& limits) : limits_(limits) {}
  StatusCode SetDefaultLUT() override;
  StatusCode GetDefaultLUT(uint32_t* lower, uint32_t* upper) override;
  StatusCode SetFullLUT() override;
  StatusCode GetFullLUT(uint32_t* lowest, uint32_t* highest) override;
  int32_t GetDefaultLower() override { return limits_.defaultLower; }
  int32_t GetDefaultUpper() override { return limits_.defaultUpper; }
  int32_t GetLowest() override { return limits_.lowest; }
  int32_t GetHighest() override { return limits_.highest; }
  int32_t GetMaxLower() override { return limits_.highestLower; }
  double GetAutoLutFraction() override { return limits_.autoLutFraction; }
  uint8_t GetAutoLutByteFactor() override { return limits_.autoLutByteFactor; }
  int32_t GetAutoLutIntFactor() override { return limits_.autoLutIntFactor; }

 protected:
  // lowest <= lower < upper <= highest, compared unsigned.
  bool inLimits(uint32_t lower, uint32_t upper) const;
  LutLimits limits_;
};

class LUT_HW : public LutWithLimits {
 public:
  LUT_HW(device_io::Device* comm, const LutLimits& limits) : LutWithLimits(limits), comm_(comm) {}
  StatusCode SetLUT(uint32_t lower, uint32_t upper) override;
  StatusCode GetLUT(uint32_t* lower, uint32_t* upper) override;
  StatusCode SetAutoLutParam(uint32_t index, uint32_t value) override;
  StatusCode GetAutoLutParam(uint32_t index, uint32_t* value) override;
  // flag true sends "aol 0", false "aol 1".
  StatusCode RunAutoLut(bool flag, uint32_t* lower, uint32_t* upper) override;
  bool IsAutoLutSupported() override;

 private:
  device_io::Device* comm_;
};

class LUT_SW : public LutWithLimits {
 public:
  explicit LUT_SW(const LutLimits& limits)
      : LutWithLimits(limits),
        lower_(static_cast<uint32_t>(limits.lowest)),
        upper_(static_cast<uint32_t>(limits.highest)) {}
  StatusCode SetLUT(uint32_t lower, uint32_t upper) override;
  StatusCode GetLUT(uint32_t* lower, uint32_t* upper) override;
  StatusCode SetAutoLutParam(uint32_t, uint32_t) override { return ERR_NOT_SUPPORTED; }
  StatusCode GetAutoLutParam(uint32_t, uint32_t*) override { return ERR_NOT_SUPPORTED; }
  StatusCode RunAutoLut(bool, uint32_t*, uint32_t*) override { return ERR_NOT_SUPPORTED; }
  bool IsAutoLutSupported() override { return false; }

 private:
  uint32_t lower_, upper_;
};

// The automatic-LUT parameters a capture-mode switch sends, in order: (index, value).
struct AutoLutParam {
  uint32_t index;
  uint32_t value;
};
std::vector<AutoLutParam> AutoLutParams(ILUT& lut, int32_t width, double captureResolutionX);
// Sends them with SetAutoLutParam; the first failure ends the sequence.
StatusCode SendAutoLutParams(ILUT& lut, int32_t width, double captureResolutionX);

}  // namespace ORVA
