/*
 * Puts a builder into the channel factory that assembles a channel from hand-made parts chosen by
 * a ModelSetup: shutter, illumination, LUT, one capture mode and optional correction objects.
 * After UseModel, a channel the factory makes goes through build, which also notes its select mask
 * and any host background object in file-level containers. IsChannelMask and MadeBackground answer
 * from those containers later, and one mutex guards both. UseModel has to run before the channels
 * under test are created, and Restore takes the builder out again.
 */
#include "exposure_model.h"

#include <mutex>
#include <set>
#include <vector>

#include "channel/BackgroundCorrectorHW.h"
#include "channel/CalibrationRects.h"
#include "channel/CaptureModeSettings.h"
#include "channel/Illumination.h"
#include "channel/ImgProcStepList.h"
#include "channel/LUT.h"
#include "channel/MicroScanSettings.h"
#include "channel/Shutter.h"
#include "foundation/CInitTTrace.h"
#include "foundation/TraceChannel.h"
#include "image/Img8Bit.h"
#include "processing/ImgProcStep_CropImage_SW.h"
#include "processing/SharedChannelData.h"
#include "scanner/ChannelMemory.h"
#include "scanner/ChannelMemoryGeometry.h"
#include "scanner/ChannelMemoryIO_LegacyFirmware.h"
#include "scanner/EnumNames.h"

namespace exposure_e2e {
namespace {

// Frames already under way when a setting changes: the reads the transport keeps queued.
constexpr int32_t kSettleFrames = 4;

std::mutex g_lock;
// Grows for the life of the process: neither UseModel nor Restore empties it.
std::set<uint32_t> g_masks;
std::vector<ORVA::SharedChannelDataBackCorr*> g_shared;  // of the channels built since UseModel

// The geometry spans 64 units of 4 bytes, 256 bytes from offset 0, with a transfer size of one
// unit.
ORVA::IChannelMemory* paramsMemory(device_io::Device* comm, TraceChannel* logger) {
  ORVA::ChannelMemoryGeometry g;
  g.start = 0;
  g.unitCount = 64;
  g.unitBytes = 4;
  g.transferSize = 4;
  auto* io = new ORVA::ChannelMemoryIO_LegacyFirmware(comm, g, logger, "", true);
  return new ORVA::ChannelMemory(io, ORVA::MEMORY_BLOCK_CHANNEL_PARAMS, ORVA::MEMORY_FORMAT_TAGGED, logger,
                                 "");
}

ORVA::Channel* build(const ModelSetup& s, const ORVA::ChannelArguments& a) {
  {
    // The inner scope ends the lock after the insert, so the parts are built without holding the
    // mutex.
    std::lock_guard<std::mutex> guard(g_lock);
    g_masks.insert(static_cast<uint32_t>(a.channelMask));
  }
  auto* logger = new TraceChannel();
  CInitTTrace::ConfigureChannel(*logger, "ORVA_Channel", "ExposureModel", "", 0);
  device_io::Device* comm = a.transport;
  auto* shutter =
      new ORVA::Shutter(comm, ORVA::ChannelPartConfig("psh", kShutterUpperLimit, 226, 227, 0, 0, 0, 0));
  auto* illumination = new ORVA::Illumination(comm, {"pli", 1, 0});
  const ORVA::LutLimits limits{0, 2047, 512, 1920, 1408, 15, 0.1, 8};
  // The casts give both arms of the conditional one type, which two different derived pointers
  // would not have.
  ORVA::ILUT* lut = s.hostLut ? static_cast<ORVA::ILUT*>(new ORVA::LUT_SW(limits))
                              : static_cast<ORVA::ILUT*>(new ORVA::LUT_HW(comm, limits));
  ORVA::IOffsetImageCorrectorHW* offset = nullptr;
  if (s.offset == Offset::kDarkImage) offset = new ORVA::OffsetImageCorrectorHW_sdi_ctp(logger, "", comm);
  // Uses the same shutter object the channel gets, so the shutter has to exist before this line.
  if (s.offset == Offset::kDarkShutter)
    offset = new ORVA::OffsetImageCorrectorHW_Shutter_ofc(logger, "", comm, shutter, 12);

  std::vector<ORVA::CaptureModeSettings*> modes;
  std::vector<ORVA::IChannelMemory*> memories;
  ORVA::CalibrationRects* rects = nullptr;
  if (s.calibration) {
    // The calibration mode on the scanning camera; its frames are the sub-frames themselves.
    const int32_t grid[2] = {2, 2}, units[2] = {800, 800}, shift[2] = {2, 2};
    auto* micro = new ORVA::MicroScanSettings(grid, 0.2, 0.1, units, shift,
                                              {0x02000200, 0x13900200, 0x13901390, 0x02001390});
    modes.push_back(new ORVA::CaptureModeSettings_Default(ORVA::RAW, 500, 500, 500, 500, 500, 500,
                                                          kScanCamMode, false, 0, 4, micro, nullptr, 0, 0));
    memories.push_back(paramsMemory(comm, logger));
    // The rectangles work on the memory pushed just above, so the push must come first.
    rects = new ORVA::CalibrationRects(memories.back(), 1);
  } else {
    // The row marks are cut off, so that the processed image is the platen alone.
    auto* steps = new ORVA::ImgProcStepList();
    // 1164 - 2 * 16 leaves a width of 1132, with the full height of 756.
    steps->AddStep(
        new ORVA::ImgProcStep_CropImage_SW(POINT{0, 0}, SIZE{kFlatWidth - 2 * kScanInfo, kFlatHeight}));
    modes.push_back(new ORVA::CaptureModeSettings_WithBackCorrInit(
        ORVA::FINGER_FLAT_0500, 500, 500, 500, 500, 500, 500, kScanCamMode, false, kSettleFrames, 4, nullptr,
        steps, 0, 0, s.avgParam, offset));
  }
  ORVA::SharedChannelDataBackCorr* shared =
      s.hostCorrection ? new ORVA::SharedChannelDataBackCorr() : nullptr;
  std::vector<ORVA::SharedChannelData*> owned;
  // The object goes to the channel twice, in this list and as the separate shared argument.
  if (shared) owned.push_back(shared);
  if (shared) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_shared.push_back(shared);
  }
  return new ORVA::Channel(a.channelType, comm, logger, a.productionMode, modes, memories, nullptr,
                           illumination, lut, shutter, nullptr, nullptr, rects, nullptr, a.channelMask,
                           s.brightnessOptimization, owned, shared, false, false);
}

}  // namespace

void UseModel(const ModelSetup& setup) {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_shared.clear();
  }
  // The lambda holds a copy of setup, so the caller's object may go out of scope.
  ORVA::ChannelFactory::SetBuilder([setup](const ORVA::ChannelArguments& a) { return build(setup, a); });
}

void Restore() {
  ORVA::ChannelFactory::SetBuilder(nullptr);
}

// Zero is refused even if a channel was built with an empty mask.
bool IsChannelMask(uint32_t mask) {
  std::lock_guard<std::mutex> guard(g_lock);
  return mask != 0 && g_masks.count(mask) != 0;
}

// Returns the first in build order whose background is allocated, passing over channels that have
// not made one.
ORVA::SharedChannelDataBackCorr* MadeBackground() {
  std::lock_guard<std::mutex> guard(g_lock);
  for (ORVA::SharedChannelDataBackCorr* s : g_shared)
    if (s->background.IsAllocated()) return s;
  return nullptr;
}

}  // namespace exposure_e2e
