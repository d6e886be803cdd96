/*
 * Gathers the parts, memories and capture modes of one channel and hands them over in a single
 * step. ChannelBuild owns everything it collects until Finish succeeds; if a build is abandoned
 * earlier, its destructor frees what is left. MakeParts and ReadSerialNumber belong before the
 * memories are added, because each memory is given the logger and serial number at construction.
 */
#include "BuildSupport.h"

#include <new>

#include "channel/IqeParamsArchive.h"
#include "device_io/Device.h"
#include "foundation/CInitTTrace.h"
#include "scanner/ChannelMemoryIO_BlockTransfer.h"
#include "scanner/ChannelMemoryIO_LegacyFirmware.h"
#include "scanner/ConfigTable.h"
#include "scanner/EnumNames.h"

namespace ORVA {

ChannelMemoryGeometry Region(int32_t start, int32_t count, int32_t size, int32_t transfer, bool erase,
                             int32_t polls, int32_t eraseBlock) {
  ChannelMemoryGeometry g;
  g.start = start;
  g.unitCount = count;
  g.unitBytes = size;
  g.transferSize = transfer;
  g.eraseBeforeWrite = erase;
  g.statusPolls = polls;
  g.eraseChunk = eraseBlock;
  return g;
}

ChannelBuild::~ChannelBuild() {
  // Whatever the channel did not take.
  for (CaptureModeSettings* s : modes_) {
    // The list is fetched and deleted before the settings that point to it; a null list is
    // harmless to delete. This body runs before the members are destroyed, so the logger handed to
    // the memories still exists while they are deleted.
    delete s->GetImgProcStepList();
    delete s;
  }
  for (IChannelMemory* m : memories_) delete m;
}

// Works all or nothing: every part is allocated without throwing, then one test decides. A part
// that was not asked for stays null and is no failure, so parts.camera == false with a null
// camera_ passes. After a failure all the parts are null again.
bool ChannelBuild::MakeParts(const PartRecords& r, const char* channelName, const PartChoice& parts) {
  device_io::Device* comm = a_.transport;
  logger_.reset(new (std::nothrow) TraceChannel());
  if (parts.heater) heater_.reset(new (std::nothrow) Heater(comm, r.heater));
  illumination_.reset(new (std::nothrow) Illumination(comm, r.illumination));
  if (parts.camera) camera_.reset(new (std::nothrow) CameraSettings(comm, r.camera));
  shutter_.reset(new (std::nothrow) Shutter(comm, r.shutter));
  if (parts.softwareLut)
    lut_.reset(new (std::nothrow) LUT_SW(r.lut));
  else
    lut_.reset(new (std::nothrow) LUT_HW(comm, r.lut));
  if (parts.lineAnalyzer) lineAnalyzer_.reset(new (std::nothrow) LineAnalyzer(comm, r.lineAnalyzer));
  if (!logger_ || (parts.heater && !heater_) || !illumination_ || (parts.camera && !camera_) || !shutter_ ||
      !lut_ || (parts.lineAnalyzer && !lineAnalyzer_)) {
    lineAnalyzer_.reset();
    lut_.reset();
    shutter_.reset();
    camera_.reset();
    illumination_.reset();
    heater_.reset();
    logger_.reset();
    return false;
  }
  // Has to follow the test above, since it dereferences the logger.
  CInitTTrace::ConfigureChannel(*logger_, "ORVA_Channel", channelName, "", 0);
  return true;
}

void ChannelBuild::ReadSerialNumber() {
  char answer[256] = {};
  if (!a_.transport) return;
  const StatusCode s =
      StatusFromComm(a_.transport->ExecuteCmd("sn", nullptr, device_io::ANSWER_TEXT, answer));
  // Ends the text even if the answer filled the whole buffer, so that building the string stops
  // within it. A negative status gives an empty serial number; zero or a positive status keeps the
  // answer.
  answer[255] = 0;
  serial_ = s < 0 ? std::string() : std::string(answer);
}

// The returned pointer is for wiring steps to the memory; the build keeps ownership until Finish
// passes it to the channel.
IChannelMemory* ChannelBuild::AddLegacyMemory(const ChannelMemoryGeometry& region, int32_t id, bool tagged) {
  // The words hold their bytes most significant first, as the tagged block headers are stored.
  auto* io = new ChannelMemoryIO_LegacyFirmware(a_.transport, region, logger_.get(), serial_, true);
  memories_.push_back(new ChannelMemory(io, id, tagged ? MEMORY_FORMAT_TAGGED : MEMORY_FORMAT_UNTAGGED,
                                        logger_.get(), serial_));
  return memories_.back();
}

// Differs from AddLegacyMemory only in the transfer object beneath the memory; format, logger and
// serial number are handled alike.
IChannelMemory* ChannelBuild::AddBlockMemory(const ChannelMemoryGeometry& region, int32_t id, bool tagged) {
  auto* io = new ChannelMemoryIO_BlockTransfer(a_.transport, region, logger_.get(), serial_);
  memories_.push_back(new ChannelMemory(io, id, tagged ? MEMORY_FORMAT_TAGGED : MEMORY_FORMAT_UNTAGGED,
                                        logger_.get(), serial_));
  return memories_.back();
}

ImgProcStepList* ChannelBuild::Steps(std::initializer_list<ImgProcStep*> steps) {
  return Steps(std::vector<ImgProcStep*>(steps));
}

ImgProcStepList* ChannelBuild::Steps(const std::vector<ImgProcStep*>& steps) {
  auto* list = new ImgProcStepList();
  // Steps enter the list in the order given, so the caller's order is the list's order.
  for (ImgProcStep* s : steps) list->AddStep(s);
  return list;
}

bool ChannelBuild::OnPad() {
  // Preset to glass, so the answer is false without a configuration table, or when the query
  // leaves the value untouched.
  uint8_t surface = SCANNER_SURFACE_GLASS;
  if (a_.configTable) a_.configTable->GetDeviceOption(DEVICE_OPTION_SCANNER_SURFACE, &surface);
  return surface == SCANNER_SURFACE_SILICONE_PAD;
}

bool ChannelBuild::UseBivLineAnalyzer(const LineAnalyzerConfig& config) {
  // Replaces the analyzer MakeParts may have made, so call it after MakeParts, which could
  // otherwise overwrite this one, and before Finish. If the allocation fails the earlier analyzer
  // is gone as well and the result is false.
  lineAnalyzer_.reset(new (std::nothrow) LineAnalyzer_WithBIV(a_.transport, config));
  return lineAnalyzer_ != nullptr;
}

// The channel is given plain pointers while the build still owns the parts, so a failed allocation
// leaves them to the destructor. The objects in tail have no such owner and are deleted here by
// hand; sharedBackCorr is left alone.
Channel* ChannelBuild::Finish(const ChannelTail& tail) {
  Channel* channel = new (std::nothrow) Channel(
      a_.channelType, a_.transport, logger_.get(), a_.productionMode, modes_, memories_, heater_.get(),
      illumination_.get(), lut_.get(), shutter_.get(), camera_.get(), lineAnalyzer_.get(),
      tail.calibrationRects, tail.iqeParams, a_.channelMask, tail.brightnessOptimization,
      tail.ownedSharedData, tail.sharedBackCorr, tail.stopWorkerOnStepChange, tail.loadMemoriesOnInit);
  if (!channel) {
    delete tail.calibrationRects;
    delete tail.iqeParams;
    for (SharedChannelData* d : tail.ownedSharedData) delete d;
    return nullptr;
  }
  // From here the channel owns the parts. Releasing the pointers and clearing both lists keeps the
  // destructor from deleting them a second time.
  logger_.release();
  heater_.release();
  illumination_.release();
  camera_.release();
  shutter_.release();
  lut_.release();
  lineAnalyzer_.release();
  modes_.clear();
  memories_.clear();
  return channel;
}

// Fills sub-filter 0 only: first goes to the vertical coefficients, second to the horizontal ones,
// and radius is stored as kernelSize. With first = {1, 2}, vertCoeffs[0][0] is 1 and
// vertCoeffs[0][1] is 2, and later entries stay as the constructor left them. Each list must fit
// its coefficient row. Normalising comes last because it needs the coefficients in place.
MTF_Params MtfSet(const char* name, int32_t active, int32_t p1, int32_t p2, int32_t p3, int32_t p4,
                  int32_t radius, double weight, const std::vector<int32_t>& first,
                  const std::vector<int32_t>& second) {
  MTF_Params p(name, active, p1, p2, p3, p4);
  p.type = 0;
  p.subFilterCount = 1;
  p.kernelSize = radius;
  p.weights[0] = weight;
  for (size_t i = 0; i < first.size(); ++i) p.vertCoeffs[0][i] = first[i];
  for (size_t i = 0; i < second.size(); ++i) p.horzCoeffs[0][i] = second[i];
  p.NormalizeCoeffs();
  return p;
}

namespace {
// Carries the MTF filter's step type but overrides nothing, so it behaves as the ImgProcStep base
// does.
class PassThrough : public ImgProcStep {
 public:
  PassThrough() : ImgProcStep(IMGPROCSTEP_MTFFILTER, true, true, true, false) {}
};
}  // namespace

// The caller owns the new step; the result is null when memory runs out.
ImgProcStep* MtfPlaceholder() {
  return new (std::nothrow) PassThrough();
}

}  // namespace ORVA
