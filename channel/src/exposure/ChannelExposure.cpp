/*
 * Serves the exposure operations from the channel's own members, keeping just a reference to the
 * channel, which must outlive it. Streamed frames pass through frames_, which reaches the
 * acquisition worker by the two callbacks given in the constructor.
 */
#include "exposure/ChannelExposure.h"

#include "channel/ImgProcStepList.h"
#include "image/ImgProcMetaInfo.h"
#include "processing/ImgProcStep.h"
#include "processing/SharedChannelData.h"

namespace ORVA {

// The first callback reads sequential_ at the moment of the call, not at construction. Both hold
// this object's address.
ChannelExposure::ChannelExposure(Channel& channel)
    : c_(channel),
      frames_(
          [this](Img8Bit** f, uint64_t* s) { return c_.acquisitionWorker.GetNextImage(f, sequential_, s); },
          [this](uint64_t s) { return c_.acquisitionWorker.IsFrameIntact(s); }, channel.logger, "exposure") {}

StatusCode ChannelExposure::NextFrame(Img8Bit** frame, bool sequential) {
  // Must be set before frames_ runs, because its fetch callback picks the value up from the
  // member.
  sequential_ = sequential;
  return frames_(frame);
}

StatusCode ChannelExposure::TakeSingleImage(Img8Bit** frame) {
  if (c_.comm && c_.comm->IsStreamActive(0) && c_.acquisitionWorker.IsCapturing())
    return NextFrame(frame, false);
  return c_.acquisitionWorker.TakeSingleImage(frame);
}

BackCorrFields ChannelExposure::BackCorr() {
  BackCorrFields f;
  f.valid = &c_.backCorrValid;
  f.enabled = &c_.backCorrEnabled;
  f.channelSelectMask = c_.channelSelectMask;
  f.brightnessOptimization = c_.brightnessOptimization;
  // With hardware correction the shared data is withheld, so users of these fields must accept a
  // null pointer.
  f.shared = c_.useHardwareBackCorr ? nullptr : c_.sharedBackCorr;
  return f;
}

std::shared_ptr<void> ChannelExposure::RememberMode(bool restore) {
  return std::make_shared<RememberCaptureMode>(&c_, restore);
}

bool ChannelExposure::IsStepEnabled(int32_t type) {
  ImgProcStepList* list = c_._CurrentStepList();
  return list && list->IsStepEnabled(type);
}

StatusCode ChannelExposure::ScanSubImages() {
  Img8Bit* image = nullptr;
  return c_.acquisitionWorker.Scan(c_.lineAnalyzer, false, &image, nullptr);
}

StatusCode ChannelExposure::ProcessFrame(const Img8Bit& frame, Img8Bit& out) {
  ImgProcMetaInfo meta;
  const double frameTime = c_.acquisitionWorker.GetFrameTime();
  // A frame time of 0.04 gives a rate of 25; zero or a negative time gives 0 instead of a division
  // by zero.
  meta.frameRate = frameTime > 0.0 ? 1.0 / frameTime : 0.0;
  return c_._ProcessImage(const_cast<Img8Bit*>(&frame), &out, PROC_BEGIN, &meta, true, false);
}

}  // namespace ORVA
