#pragma once
// Trapezoid (keystone) geometry correction on the host: a model kept in the channel memory or
// compiled in, optionally restricted to a window and followed by a fill of the uncovered corners,
// and a fixed model that stamps a resolution on its output.
#include <cstdint>
#include <memory>

#include "image/GeoCorrEarFill.h"
#include "image/GeoTrapez.h"
#include "image/TrapezCorr.h"
#include "processing/ImgProcStep.h"
#include "processing/ParameterVerificationDetails.h"
#include "processing/correction/GeoMappedStep.h"

namespace ORVA {

class IChannelMemory;

class ImgProcStep_GeoCorrTrapez_SW : public GeoMappedStep<ImgProcStep> {
 public:
  // Compiled-in model; it must map the object area into the raw image.
  ImgProcStep_GeoCorrTrapez_SW(const TrapezParams& trapez, const SIZE& sourceSize, const Rect& margins);
  ImgProcStep_GeoCorrTrapez_SW(IChannelMemory* memory, int32_t key, bool readRequired,
                               const TrapezParams& trapez, const SIZE& sourceSize, const Rect& margins,
                               const int32_t dogEarLimit[2], bool useEarFill, bool earFillMarkLastColumn);
  ImgProcStep_GeoCorrTrapez_SW(IChannelMemory* memory, int32_t key, bool readRequired,
                               const TrapezParams& trapez, const SIZE& sourceSize, const Rect& margins);
  ~ImgProcStep_GeoCorrTrapez_SW() override;

  // The model the step uses for a stored model.
  virtual GeoParams_Trapez AdjustParams(const GeoParams_Trapez& in);

  StatusCode LoadParametersFromDevice();
  StatusCode WriteParametersToDevice();
  // 0, or -1 with the failing corners in details.
  StatusCode CheckTrapezParams(const GeoParams_Trapez& model, ParameterVerificationDetails& details);

  const GeoParams_Trapez& GetModel() const { return params_; }

 protected:
  StatusCode Init_Impl() override;
  void Exit_Impl() override;
  StatusCode Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst, ImgProcMetaInfo* meta) override;
  StatusCode SetParameters_Impl(IReadableArchive& params, bool dryRun) override;
  StatusCode GetParameters_Impl(IWritableArchive& params) override;
  StatusCode GetDefaultParameters_Impl(IWritableArchive& params) override;
  StatusCode VerifyParameters_Impl(IReadableArchive& params, IWritableArchive& details) override;
  const GeoParams& _GeoModel() const override { return params_; }
  Rect _GeoMargins() const override { return margins_; }

  // The model with the step's input size as source size, adjusted.
  GeoParams_Trapez _DefaultsForInput();
  StatusCode _CreateCorrector();

  bool fromMemory_;
  IChannelMemory* memory_;
  int32_t key_;
  bool readRequired_;
  Rect margins_;
  GeoParams_Trapez params_;
  GeoParams_Trapez defaultParams_;
  std::unique_ptr<GeoCorr_Trapez> corrector_;
  std::unique_ptr<GeoCorrEarFill> earFill_;
  int32_t dogEarLimit_[2];
  bool useEarFill_;
  bool earFillMarkLastColumn_;
};

class ImgProcStep_GeoCorrTrapezWindow_SW : public ImgProcStep_GeoCorrTrapez_SW {
 public:
  ImgProcStep_GeoCorrTrapezWindow_SW(IChannelMemory* memory, int32_t key, bool readRequired,
                                     const TrapezParams& trapez, const SIZE& sourceSize, const Rect& margins,
                                     const int32_t sensorOffset[2], const int32_t objectOffset[2],
                                     const SIZE& windowSize);

  // The stored model cut to the window: its object size, its place in the sensor and object plane.
  GeoParams_Trapez AdjustParams(const GeoParams_Trapez& in) override;

 private:
  int32_t sensorOffset_[2];
  int32_t objectOffset_[2];
  SIZE windowSize_;
};

// Its coordinate mapping is that of a host geometry step without margins.
class ImgProcStep_GeoCorrTrapezCorr_SW : public GeoMappedStep<ImgProcStep> {
 public:
  ImgProcStep_GeoCorrTrapezCorr_SW(const TrapezParams& trapez, const SIZE& sourceSize, double resolutionX,
                                   double resolutionY);
  ~ImgProcStep_GeoCorrTrapezCorr_SW() override;

 protected:
  StatusCode Init_Impl() override;
  void Exit_Impl() override;
  StatusCode Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst, ImgProcMetaInfo* meta) override;
  const GeoParams& _GeoModel() const override { return params_; }
  Rect _GeoMargins() const override { return Rect(0, 0, 0, 0); }

 private:
  GeoParams_TrapezCorr params_;
  std::unique_ptr<GeoCorr_TrapezCorr> corrector_;
  double resolutionX_;
  double resolutionY_;
};

}  // namespace ORVA
