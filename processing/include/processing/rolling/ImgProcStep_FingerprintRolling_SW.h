#pragma once
// The rolling step: turns the frames of a rolled capture into one rolled image. It answers 602
// while the roll goes on and the roll's final status once it has ended; results travel in the
// image's property map, a statistics line per roll goes to the trace channel "RollCSV".
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "foundation/Archive.h"
#include "foundation/TraceChannel.h"
#include "image/ImageContainer.h"
#include "processing/ImgProcStep.h"
#include "processing/rolling/RollMethod.h"

namespace ORVA {

class ImgProcStep_FingerprintRolling_SW : public ImgProcStep {
 public:
  // Selectors: 1 horizontal flexible, 2 vertical flexible, 3 horizontal least-error; the map
  // gives the roll-method type (1 to 8) of each selector the mode offers.
  ImgProcStep_FingerprintRolling_SW(int rollMethodSelector,
                                    const std::map<int32_t, int32_t>& selectorToRollMethodType,
                                    bool altParams);
  ~ImgProcStep_FingerprintRolling_SW() override;

  // The roll method in use (null before Init and after Exit), for tests and statistics.
  IRollMethod* GetRollMethod() const { return rollMethod.get(); }
  bool IsSingleFrameMode() const { return singleFrameMode; }
  // Elapsed time of roll time 0.
  double GetStartTime() const { return startTime; }
  // Level mask of the "RollCSV" channel as configured for the current capture (0 before any).
  uint8_t GetCsvTraceMask() const { return csvTrace ? csvTrace->GetLevelMask() : 0; }

  // The header and result lines that go to "RollCSV".
  std::string CsvHeaderLine() const;
  std::string CsvResultLine(int32_t rollResult, const ImgProps& properties) const;

 protected:
  StatusCode Init_Impl() override;
  void Exit_Impl() override;
  StatusCode SetParameter_Impl(ImgProcStepParam id, const std::string& value) override;
  StatusCode GetParameter_Impl(ImgProcStepParam id, std::string& value) override;
  StatusCode Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst, ImgProcMetaInfo* meta) override;

 private:
  // Trace settings are read once per capture (at Init and at each PROC_BEGIN), not per frame.
  void _ConfigureTraces();
  void _WriteCsv(const std::string& line);
  void _TraceMeta(const ImgProcMetaInfo& meta);
  void _QueueFrame(const Img8Bit& src, double elapsed);
  bool _IdAccepted(ImgProcStepParam id) const;

  int32_t rollMethodSelector;
  std::map<int32_t, int32_t> selectorToRollMethodType;
  std::unique_ptr<IRollMethod> rollMethod;
  IArchivableObject* rollMethodParams = nullptr;
  bool altParams;
  double startTime = 0.0;
  ImageContainer recentFrames;
  bool singleFrameMode = false;
  std::unique_ptr<TraceChannel> stepTrace;
  std::unique_ptr<TraceChannel> csvTrace;
};

}  // namespace ORVA
