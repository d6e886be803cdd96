/*
 * Gives channels that assemble their own modes a common base: capture settings with 500 ppi
 * defaults, and a channel with its parts and parameter memory. The constructor makes the parts,
 * then asks the device for a text that names the channel memories. A derived class calls
 * _AddGeometryBlock, adds its modes with their steps and ends with _UpdateCaptureModeList.
 */
#include "models/ChannelSelfBuilt.h"

#include "../build/BuildSupport.h"

#include <memory>
#include <new>

#include "channel/CameraSettings.h"
#include "channel/ChannelMemorySet.h"
#include "channel/Heater.h"
#include "channel/Illumination.h"
#include "channel/ImgProcStepList.h"
#include "channel/LUT.h"
#include "channel/PartConfigs.h"
#include "channel/Shutter.h"
#include "device_io/Device.h"
#include "foundation/CInitTTrace.h"
#include "foundation/TraceChannel.h"
#include "scanner/ChannelMemory.h"
#include "scanner/ChannelMemoryIO_BlockTransfer.h"
#include "scanner/ChannelMemoryIO_LegacyFirmware.h"
#include "scanner/EnumNames.h"

namespace ORVA {
namespace {

// Returns null if the allocation fails, and the configuration is then skipped. The result goes
// straight into the Channel constructor.
TraceChannel* makeLogger(const char* name) {
  auto* logger = new (std::nothrow) TraceChannel();
  if (logger) CInitTTrace::ConfigureChannel(*logger, "ORVA_Channel", name, "", 0);
  return logger;
}

}  // namespace

// Every settings object starts with an empty step list of its own, which AddStep then fills in
// call order.
CaptureModeSettingsSelfBuilt::CaptureModeSettingsSelfBuilt(int32_t mode, int32_t camMode, double rawX,
                                                           double rawY, bool initializeBackCorr,
                                                           int32_t backCorrAvgParam,
                                                           IOffsetImageCorrectorHW* corrector)
    : CaptureModeSettings(mode, rawX, rawY, 500.0, 500.0, 500.0, 500.0, camMode, false, 2, 16, nullptr,
                          new ImgProcStepList(), 16, 16, initializeBackCorr, backCorrAvgParam, corrector,
                          false, false, 1) {}

void CaptureModeSettingsSelfBuilt::AddStep(ImgProcStep* step) {
  GetImgProcStepList()->AddStep(step);
}

ChannelSelfBuilt::ChannelSelfBuilt(device_io::Device* transport, int32_t type, bool production, int32_t mask,
                                   const char* loggerName)
    : Channel(transport, makeLogger(loggerName), production, 2, false, false) {
  channelType = type;
  channelSelectMask = mask;
  sharedBackCorr = nullptr;
  // The parts are made with nothrow new, so each of these members can be null after construction.
  heater = new (std::nothrow) Heater(transport, HeaterConfig{0xF5, 0xF4, 0xF8, 0xFA, 0xF1, 0x40});
  illumination = new (std::nothrow) Illumination(transport, IlluminationConfig{"pli", 0xFF, 1});
  cameraSettings = new (std::nothrow) CameraSettings(transport, CameraSettingsConfig{1, "", "", "", "", 1});
  shutter = new (std::nothrow) Shutter(transport, ChannelPartConfig("psh", 700, 0xE2, 0xE3, 0, 0, 0, 1));
  lut = new (std::nothrow) LUT_HW(transport, LutLimits{0, 2047, 512, 1792, 1280, 15, 0.0, 8});

  char answer[256] = {};
  // With no device or a failed command, memoryName_ keeps its initial value and construction goes
  // on. The query has to come before the memory below, which takes the name, as the geometry block
  // does later.
  if (transport && transport->ExecuteCmd("sn", nullptr, device_io::ANSWER_TEXT, answer) >= 0) {
    // Ends the text even if the reply fills the buffer, since the assignment below reads up to the
    // first zero.
    answer[255] = 0;
    memoryName_ = answer;
  }
  auto* io = new ChannelMemoryIO_LegacyFirmware(transport, Region(0, 64, 4, 4, false, 0, 0), logger,
                                                memoryName_, true);
  channelMemories->Add(std::make_unique<ChannelMemory>(io, MEMORY_BLOCK_CHANNEL_PARAMS, MEMORY_FORMAT_TAGGED,
                                                       logger, memoryName_));
}

IChannelMemory* ChannelSelfBuilt::_AddGeometryBlock() {
  auto* io = new ChannelMemoryIO_BlockTransfer(comm, Region(0x28800000, 0x8000, 2, 128, true, 3, 0x10000),
                                               logger, memoryName_);
  auto memory = std::make_unique<ChannelMemory>(io, MEMORY_BLOCK_GEO_CORR_PARAMS, MEMORY_FORMAT_UNTAGGED,
                                                logger, memoryName_);
  // The pointer is taken before the move, because the unique_ptr is empty afterwards. The memory
  // set owns the block: callers must not delete it and may use it only while the set holds it.
  IChannelMemory* kept = memory.get();
  channelMemories->Add(std::move(memory));
  return kept;
}

StatusCode ChannelSelfBuilt::_UpdateCaptureModeList() {
  // To be called after the last mode has been added. The status is OK in every case, so it says
  // nothing about the modes.
  _BuildSupportedCaptureModes();
  return STATUS_OK;
}

StatusCode ChannelSelfBuilt::EnableBackgroundCorrection(bool enable, bool newImage, bool prepare,
                                                        double dirtThreshold) {
  return Channel::EnableBackgroundCorrection(enable, newImage, prepare, dirtThreshold);
}

}  // namespace ORVA
