/*
 * Puts MTF filtering into the processing chain by overriding the protected hooks of ImgProcStep.
 * The three host steps override the init, exit and execute hooks and hold their filters as
 * members, so a filter belongs to the step object and not to a single image. The firmware step
 * overrides the enable hook and no execute hook, so it adds no image work of its own. The
 * constructor supplies the filter sets of the first two host steps, while the last one takes only
 * a device and gets its coefficients through private read helpers.
 */
#pragma once
// MTF filter steps (post-processing): a fixed host filter; a host filter whose first pass acts on
// each row as far as the geometry table interpolates it between sensor rows; the scanner's own
// filter switched on and off; and a host filter with coefficients read from the scanner.
#include <cstdint>
#include <vector>

#include "image/GeoParams.h"
#include "image/Img8Bit.h"
#include "image/MTF_Filter.h"
#include "processing/ImgProcStep.h"
#include "processing/ParameterVerificationDetails.h"

namespace device_io {
class Device;
}

namespace ORVA {

class IChannelMemory;

class ImgProcStep_MTFFilter_SW : public ImgProcStep {
 public:
  explicit ImgProcStep_MTFFilter_SW(const MTF_Params& params);
  ~ImgProcStep_MTFFilter_SW() override;
  const MTF_Params& GetParams() const { return params_; }

 protected:
  StatusCode Init_Impl() override;
  void Exit_Impl() override;
  StatusCode Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst, ImgProcMetaInfo* meta) override;

 private:
  MTF_Params params_;
  // Members are destroyed in reverse order of declaration, so the filter is gone before params_;
  // keep this order if the filter refers to the set.
  MTF_Filter_Tiled_Cond filter_;
};

class ImgProcStep_MTFFilterMasked_SW : public ImgProcStep {
 public:
  ImgProcStep_MTFFilterMasked_SW(IChannelMemory* memory, int32_t blockTag, bool readRequired,
                                 const GeoParams_Table_Double& table, int32_t wordFormat,
                                 const MTF_Params& interpolationSet, const MTF_Params& finalSet);
  ~ImgProcStep_MTFFilterMasked_SW() override;

  virtual StatusCode CheckGeoParams(const GeoParams_Table_Double& table,
                                    ParameterVerificationDetails& details);
  StatusCode LoadParametersFromDevice();

  const GeoParams_Table_Double& GetTable() const { return table_; }
  // Refers to the step's own mask, so a caller that keeps the reference sees later rebuilds and
  // must not use it after the step is destroyed.
  const Img8Bit& GetMask() const { return mask_; }

 protected:
  StatusCode Init_Impl() override;
  void Exit_Impl() override;
  StatusCode Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst, ImgProcMetaInfo* meta) override;

 private:
  StatusCode _InitFilters();
  // The size is an input besides the table, so an unchanged table alone does not make an earlier
  // mask fit a new image.
  StatusCode _BuildMask(int32_t width, int32_t height);
  void _FreeFilters();
  void _StampParameters();

  IChannelMemory* memory_;
  int32_t blockTag_;
  bool readRequired_;
  GeoParams_Table_Double table_;
  GeoParams_Table_Double defaultTable_;
  RECT margins_;
  int32_t wordFormat_;
  MTF_Params interpolationSet_;
  MTF_Params finalSet_;
  MTF_Filter_Tiled_Cond interpolationFilter_;
  MTF_Filter_Tiled_Cond finalFilter_;
  // Both stamps start at 0, so their being equal does not by itself prove that a mask has been
  // built.
  uint32_t parameterStamp_ = 0;
  uint32_t maskStamp_ = 0;
  Img8Bit mask_;
};

class ImgProcStep_MTFFilter_R7C_FW : public ImgProcStep {
 public:
  // Starts as the scanner's filter is ("mtf" bits 0, 1 and 3).
  explicit ImgProcStep_MTFFilter_R7C_FW(device_io::Device* comm);
  ~ImgProcStep_MTFFilter_R7C_FW() override;

  StatusCode SwitchFirmwareFilter(bool on);

 protected:
  StatusCode Init_Impl() override;
  void Exit_Impl() override;
  StatusCode Enable_Impl(bool enable) override;

 private:
  device_io::Device* comm_;
};

class ImgProcStep_MTFFilter_R7C_SW : public ImgProcStep {
 public:
  explicit ImgProcStep_MTFFilter_R7C_SW(device_io::Device* comm);
  ~ImgProcStep_MTFFilter_R7C_SW() override;

  const MTF_Params& GetParams() const { return params_; }

 protected:
  StatusCode Init_Impl() override;
  void Exit_Impl() override;
  StatusCode Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst, ImgProcMetaInfo* meta) override;

 private:
  StatusCode _ReadMTFParamsFromDevice();
  StatusCode _ReadMtp(int32_t index, int32_t& value);
  StatusCode _ReadMtpValues(int32_t count, int32_t firstIndex, std::vector<int32_t>& list);
  // Takes the index of the count, where _ReadMtpValues takes the count itself; both are int32_t,
  // so a mix-up still compiles.
  StatusCode _ReadCoefficients(std::vector<int32_t>& list, int32_t countIndex, int32_t firstIndex);
  // Works in place: the values passed in are overwritten.
  StatusCode _NormalizeCoefficients(std::vector<int32_t>& list);

  device_io::Device* comm_;
  MTF_Params params_;
  MTF_Filter_Tiled_Cond filter_;
};

// A one-sub-filter set from two coefficient rows (centre first), thresholds p1 and p2.
void InitMTFParamsFromCoefficients(MTF_Params& params, const char* name, const std::vector<int32_t>& firstRow,
                                   const std::vector<int32_t>& secondRow, int32_t p1, int32_t p2);

}  // namespace ORVA
