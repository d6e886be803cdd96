/*
 * Extends the bounds query of ILUTBounds with setting the window, its default and full ranges, and
 * the automatic LUT, so callers need not know whether firmware or host applies it.
 */
#pragma once
// The channel's look-up table: the window [lower, upper] of raw camera levels mapped onto 8 bits.
#include <cstdint>

#include "processing/StepChannelParts.h"
#include "scanner/StatusCode.h"

namespace ORVA {

class ILUT : public ILUTBounds {
 public:
  // LutWithLimits compares bounds unsigned, so -1 converted to this type becomes 4294967295 and
  // falls outside the limits.
  virtual StatusCode SetLUT(uint32_t lower, uint32_t upper) = 0;
  virtual StatusCode SetDefaultLUT() = 0;
  virtual StatusCode GetDefaultLUT(uint32_t* lower, uint32_t* upper) = 0;
  virtual StatusCode SetFullLUT() = 0;
  virtual StatusCode GetFullLUT(uint32_t* lowest, uint32_t* highest) = 0;
  virtual int32_t GetDefaultLower() = 0;
  virtual int32_t GetDefaultUpper() = 0;
  virtual int32_t GetLowest() = 0;
  virtual int32_t GetHighest() = 0;
  virtual int32_t GetMaxLower() = 0;
  virtual double GetAutoLutFraction() = 0;
  virtual uint8_t GetAutoLutByteFactor() = 0;
  virtual int32_t GetAutoLutIntFactor() = 0;
  virtual StatusCode SetAutoLutParam(uint32_t index, uint32_t value) = 0;
  virtual StatusCode GetAutoLutParam(uint32_t index, uint32_t* value) = 0;
  // Ask IsAutoLutSupported first: LUT_SW answers this with ERR_NOT_SUPPORTED.
  virtual StatusCode RunAutoLut(bool flag, uint32_t* lower, uint32_t* upper) = 0;
  virtual bool IsAutoLutSupported() = 0;
  virtual ~ILUT() = default;
};

}  // namespace ORVA
