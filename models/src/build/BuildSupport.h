#pragma once
// What every model builder shares: the part records, the parts made all or nothing, the serial
// number, memory blocks, capture modes with their step lists, and the final channel.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "channel/CameraSettings.h"
#include "channel/CaptureModeSettings.h"
#include "channel/Channel.h"
#include "channel/Heater.h"
#include "channel/Illumination.h"
#include "channel/ImgProcStepList.h"
#include "channel/LUT.h"
#include "channel/LineAnalyzer.h"
#include "channel/PartConfigs.h"
#include "channel/Shutter.h"
#include "foundation/TraceChannel.h"
#include "image/MTF_Filter.h"
#include "models/ChannelFactory.h"
#include "processing/SharedChannelData.h"
#include "processing/StepChannelParts.h"
#include "scanner/ChannelMemory.h"
#include "scanner/ChannelMemoryGeometry.h"

namespace ORVA {

class CalibrationRects;
class IqeParamsArchive;

struct PartRecords {
  HeaterConfig heater;
  IlluminationConfig illumination;
  CameraSettingsConfig camera;
  ChannelPartConfig shutter;
  LutLimits lut;
  LineAnalyzerConfig lineAnalyzer;
};

// Region record: start, word count, word size, transfer length, erase before write, erase poll
// limit, erase block size.
ChannelMemoryGeometry Region(int32_t start, int32_t count, int32_t size, int32_t transfer, bool erase = false,
                             int32_t polls = 0, int32_t eraseBlock = 0);

// Which parts a model has; the LUT is applied on the host by models without one in the scanner.
struct PartChoice {
  bool heater = true;
  bool camera = true;
  bool lineAnalyzer = true;
  bool softwareLut = false;
};

// The tail of the channel constructor that differs between models. The channel takes what it
// points at; when the channel cannot be made, Finish deletes it.
struct ChannelTail {
  CalibrationRects* calibrationRects = nullptr;
  IqeParamsArchive* iqeParams = nullptr;
  std::vector<SharedChannelData*> ownedSharedData;
  SharedChannelDataBackCorr* sharedBackCorr = nullptr;
  int32_t brightnessOptimization = 2;
  bool stopWorkerOnStepChange = true;
  bool loadMemoriesOnInit = true;
};

class ChannelBuild {
 public:
  explicit ChannelBuild(const ChannelArguments& arguments) : a_(arguments) {}
  ~ChannelBuild();
  ChannelBuild(const ChannelBuild&) = delete;
  ChannelBuild& operator=(const ChannelBuild&) = delete;

  // The trace channel and the model's parts; false (and nothing kept) when one is missing.
  bool MakeParts(const PartRecords& records, const char* channelName, const PartChoice& parts = {});
  // "sn"; empty when the exchange fails.
  void ReadSerialNumber();

  IChannelMemory* AddLegacyMemory(const ChannelMemoryGeometry& region, int32_t id, bool tagged);
  IChannelMemory* AddBlockMemory(const ChannelMemoryGeometry& region, int32_t id, bool tagged);

  // A new step list filled with steps (null ones are refused by the list). Builders make steps
  // with new (std::nothrow): a step that cannot be allocated is left out and the build goes on.
  static ImgProcStepList* Steps(std::initializer_list<ImgProcStep*> steps);
  static ImgProcStepList* Steps(const std::vector<ImgProcStep*>& steps);
  void AddMode(CaptureModeSettings* settings) { modes_.push_back(settings); }

  // The model's surface option: true on a silicone pad.
  bool OnPad();
  // The form of the line analyzer that reads the section position and BIV state from tagged rows,
  // in place of the plain one; false (the build fails) when it cannot be made.
  bool UseBivLineAnalyzer(const LineAnalyzerConfig& config);

  // Hands everything to the channel; null when the channel cannot be allocated.
  Channel* Finish(const ChannelTail& tail);

  const ChannelArguments& Arguments() const { return a_; }
  TraceChannel* Logger() const { return logger_.get(); }
  LineAnalyzer* Analyzer() const { return lineAnalyzer_.get(); }
  ILineAnalyzerInfo* AnalyzerInfo() const { return lineAnalyzer_.get(); }
  ILUT* Lut() const { return lut_.get(); }
  const std::string& Serial() const { return serial_; }
  const std::vector<CaptureModeSettings*>& Modes() const { return modes_; }

 private:
  ChannelArguments a_;
  std::unique_ptr<TraceChannel> logger_;
  std::unique_ptr<Heater> heater_;
  std::unique_ptr<Illumination> illumination_;
  std::unique_ptr<CameraSettings> camera_;
  std::unique_ptr<Shutter> shutter_;
  std::unique_ptr<ILUT> lut_;
  std::unique_ptr<LineAnalyzer> lineAnalyzer_;
  std::string serial_;
  std::vector<IChannelMemory*> memories_;
  std::vector<CaptureModeSettings*> modes_;
};

// An MTF set: name, active, the filter parameters, kernel radius, weight of the one sub-filter and
// its two coefficient rows (centre first), normalised.
MTF_Params MtfSet(const char* name, int32_t active, int32_t p1, int32_t p2, int32_t p3, int32_t p4,
                  int32_t radius, double weight, const std::vector<int32_t>& first,
                  const std::vector<int32_t>& second);

// A plain pass-through step standing in for a filter the mode leaves out.
ImgProcStep* MtfPlaceholder();

}  // namespace ORVA
