/*
 * Lets the brightness optimisation work on a channel: it measures the highest gray of a processed
 * frame and reads or sets the shutter or the illumination, as the type argument selects.
 * OptimizeChannelBrightness wraps the host in this control and passes both to OptimizeBrightness
 * together with the type. Everything goes through host_, and a missing shutter or illumination
 * comes back as its own error code.
 */
#include "channel/ChannelBrightness.h"

#include "channel/ExposureHost.h"
#include "channel/Illumination.h"
#include "channel/Shutter.h"
#include "foundation/FunctionTrace.h"
#include "foundation/TraceChannel.h"
#include "image/Img8Bit.h"

namespace ORVA {

StatusCode ChannelBrightness::MeasureMaxGray(uint8_t* maxGray) {
  int result = STATUS_OK;
  TraceChannel* logger = host_.Logger();
  FunctionTraceX<int> scope(logger, 16, &result, "Channel::BrightOpt_AcquireAndFindMaxGray", "%s",
                            host_.SerialNumber().c_str());
  Img8Bit* frame = nullptr;
  // Frames are asked for in sequence here (the true), not as the newest one.
  if ((result = host_.NextFrame(&frame, true)) != STATUS_OK) {
    if (logger) logger->Error("Image acquisition failed");
    return result;
  }
  Img8Bit processed;
  if ((result = host_.ProcessFrame(*frame, processed)) != STATUS_OK) {
    if (logger) logger->Error("Image processing failed");
    return result;
  }
  if ((result = FindMaxGray(processed, maxGray)) != STATUS_OK && logger)
    logger->Error("Histogram calculation failed");
  return result;
}

StatusCode ChannelBrightness::GetBrightness(int32_t type, int32_t* value) {
  int result = STATUS_OK;
  FunctionTraceX<int> scope(host_.Logger(), 16, &result, "Channel::_GetOptimizeBrightnessParamValue", "%s",
                            host_.SerialNumber().c_str());
  *value = 0;
  // A type that is neither of the two leaves *value at 0 and returns STATUS_OK, so the caller
  // cannot tell it from a real reading of 0.
  if (type == BRIGHTNESS_SHUTTER)
    result = host_.ShutterPart() ? host_.ShutterPart()->Get(value) : ERR_CHANNEL_NO_SHUTTER;
  else if (type == BRIGHTNESS_ILLUMINATION)
    result = host_.IlluminationPart() ? host_.IlluminationPart()->Get(value) : ERR_CHANNEL_NO_ILLUMINATION;
  if (result != STATUS_OK && host_.Logger()) host_.Logger()->Error("get value failed");
  return result;
}

StatusCode ChannelBrightness::SetBrightness(int32_t type, int32_t value) {
  int result = STATUS_OK;
  FunctionTraceX<int> scope(host_.Logger(), 16, &result, "Channel::BrightOpt_SetBrightness", "%s",
                            host_.SerialNumber().c_str());
  if (type == BRIGHTNESS_SHUTTER)
    result = host_.ShutterPart() ? host_.ShutterPart()->Set(value, false) : ERR_CHANNEL_NO_SHUTTER;
  else if (type == BRIGHTNESS_ILLUMINATION)
    result =
        host_.IlluminationPart() ? host_.IlluminationPart()->Set(value, false) : ERR_CHANNEL_NO_ILLUMINATION;
  else
    return result;
  // Images taken before the change still show the old brightness, so they are invalidated once the
  // new value is set. An unknown type has already returned and drops no images.
  if (result == STATUS_OK)
    host_.InvalidateImages(false);
  else if (host_.Logger())
    host_.Logger()->Error("set value failed");
  return result;
}

int32_t ChannelBrightness::ShutterUpperLimit() {
  // Without a shutter the limit is 0, not an error.
  return host_.ShutterPart() ? host_.ShutterPart()->GetUpperLimit() : 0;
}

StatusCode OptimizeChannelBrightness(ExposureHost& host, int32_t type) {
  ChannelBrightness control(host);
  return OptimizeBrightness(control, type, host.Logger());
}

}  // namespace ORVA
