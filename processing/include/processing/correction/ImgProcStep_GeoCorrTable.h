#pragma once
// Row-table geometry correction: for every object row, where its pixels lie in the raw image. The
// firmware form lets the scanner apply the table kept in its channel memory; the host form
// resamples each image; the QUORL form builds its table from calibration numbers and fills the
// corners the table leaves uncovered.
#include <cstdint>
#include <memory>

#include "image/GeoCorr.h"
#include "image/GeoCorrEarFill.h"
#include "image/GeoParams.h"
#include "processing/ImgProcStep.h"
#include "processing/ParameterVerificationDetails.h"
#include "processing/correction/GeoMappedStep.h"

namespace ORVA {

class IChannelMemory;

class ImgProcStep_GeoCorrTable : public ImgProcStep {
 public:
  // A compiled-in table only.
  ImgProcStep_GeoCorrTable(ImgProcStepType type, bool enabled, bool inPlace,
                           const GeoParams_Table_Double& params);
  // The table lives in the channel memory under key; wordFormat 1 stores extended rows.
  ImgProcStep_GeoCorrTable(ImgProcStepType type, bool enabled, bool inPlace, IChannelMemory* memory,
                           int32_t key, bool readRequired, const GeoParams_Table_Double& params,
                           int32_t wordFormat);
  ~ImgProcStep_GeoCorrTable() override;

  // 0 when the object area, also after the round trip through the scanner's word form, maps into
  // the raw image; else -1 with the failing corners in details.
  virtual StatusCode CheckGeoParams(const GeoParams_Table_Double& table,
                                    ParameterVerificationDetails& details);
  // Margins of the object area within the step's output image.
  virtual Rect GetOutputMargins() = 0;

  StatusCode LoadParametersFromDevice();
  StatusCode WriteParametersToDevice();

  const GeoParams_Table_Double& GetTable() const { return params_; }

 protected:
  StatusCode Init_Impl() override;
  StatusCode SetParameters_Impl(IReadableArchive& params, bool dryRun) override;
  StatusCode GetParameters_Impl(IWritableArchive& params) override;
  StatusCode GetDefaultParameters_Impl(IWritableArchive& params) override;
  StatusCode VerifyParameters_Impl(IReadableArchive& params, IWritableArchive& details) override;

  bool fromMemory_;
  IChannelMemory* memory_;
  int32_t key_;
  bool readRequired_;
  GeoParams_Table_Double params_;
  GeoParams_Table_Double defaultParams_;
  int32_t wordFormat_;
};

class ImgProcStep_GeoCorrTable_FW : public ImgProcStep_GeoCorrTable {
 public:
  ImgProcStep_GeoCorrTable_FW(IChannelMemory* memory, int32_t key, bool readRequired,
                              const GeoParams_Table_Double& params, int32_t wordFormat);
  Rect GetOutputMargins() override { return Rect(0, 0, 0, 0); }

 protected:
  // The scanner's correction cannot be switched off from here.
  StatusCode Enable_Impl(bool enable) override;
  StatusCode TransformPixelObjToImg_Impl(const PixelList& in, PixelList& out) override;
  StatusCode TransformPixelImgToObj_Impl(const PixelList& in, PixelList& out) override;
  StatusCode TransformPixelSensorToImg_Impl(const PixelList& in, PixelList& out) override;
  StatusCode TransformPixelImgToSensor_Impl(const PixelList& in, PixelList& out) override;
};

class ImgProcStep_GeoCorrTable_SW : public GeoMappedStep<ImgProcStep_GeoCorrTable> {
 public:
  // Without memory: the compiled-in table, restored at every Init.
  explicit ImgProcStep_GeoCorrTable_SW(const GeoParams_Table_Double& params);
  ImgProcStep_GeoCorrTable_SW(IChannelMemory* memory, int32_t key, bool readRequired,
                              const GeoParams_Table_Double& params, int32_t wordFormat);
  ~ImgProcStep_GeoCorrTable_SW() override;

  Rect GetOutputMargins() override { return margins_; }

 protected:
  StatusCode Init_Impl() override;
  void Exit_Impl() override;
  StatusCode Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst, ImgProcMetaInfo* meta) override;
  StatusCode SetParameters_Impl(IReadableArchive& params, bool dryRun) override;
  const GeoParams& _GeoModel() const override { return params_; }
  Rect _GeoMargins() const override { return margins_; }

 private:
  StatusCode _CreateCorrector();

  Rect margins_;
  std::unique_ptr<GeoCorr_Table_FixedPt> corrector_;
};

class ImgProcStep_GeoCorrTable_Q4_SW : public GeoMappedStep<ImgProcStep> {
 public:
  // The table comes from the linear-resolution numbers of the calibration block under key.
  ImgProcStep_GeoCorrTable_Q4_SW(IChannelMemory* memory, int32_t key, bool readRequired,
                                 const GeoParams_Table_Double& params, const int32_t dogEarLimit[2],
                                 bool useEarFill, bool earFillMarkLastColumn);
  ~ImgProcStep_GeoCorrTable_Q4_SW() override;

  StatusCode LoadParametersFromDevice();
  // -613 with an error record when the ear fill is not valid or an ear exceeds the limit.
  StatusCode CheckDogEars();

  const GeoParams_Table_Double& GetTable() const { return params_; }

 protected:
  StatusCode Init_Impl() override;
  void Exit_Impl() override;
  StatusCode Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst, ImgProcMetaInfo* meta) override;
  StatusCode GetParameters_Impl(IWritableArchive& params) override;
  StatusCode GetDefaultParameters_Impl(IWritableArchive& params) override;
  StatusCode VerifyParameters_Impl(IReadableArchive& params, IWritableArchive& details) override;
  const GeoParams& _GeoModel() const override { return params_; }
  Rect _GeoMargins() const override { return margins_; }

 private:
  IChannelMemory* memory_;
  int32_t key_;
  bool readRequired_;
  Rect margins_;
  GeoParams_Table_Double params_;
  GeoParams_Table_Double defaultParams_;
  std::unique_ptr<GeoCorr_Table_FixedPt> corrector_;
  std::unique_ptr<GeoCorrEarFill> earFill_;
  int32_t dogEarLimit_[2];
  bool useEarFill_;
  bool earFillMarkLastColumn_;
};

}  // namespace ORVA
