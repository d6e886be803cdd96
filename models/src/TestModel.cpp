/*
 * Assembles a channel without heater, illumination, camera, shutter or LUT objects, from the mode
 * table in the header. Each table entry becomes one settings object with its resolutions, an
 * optional micro-scan and an optional step list. The finished list then goes to the Channel
 * together with a logger.
 */
#include "models/TestModel.h"

#include <new>
#include <vector>

#include "channel/CaptureModeSettings.h"
#include "channel/ImgProcStepList.h"
#include "channel/MicroScanSettings.h"
#include "foundation/CInitTTrace.h"
#include "foundation/TraceChannel.h"
#include "processing/ImgProcStep_FlipImage_SW.h"
#include "processing/ImgProcStep_RemoveLineAnalyzer_SW.h"
#include "processing/rolling/ImgProcStep_FingerprintRolling_SW.h"
#include "scanner/EnumNames.h"

namespace ORVA {
namespace {

constexpr int32_t kInvalidImages = 1;
constexpr int32_t kRingLength = 4;
// The line analyzer's columns that end each row of a frame; a 2 x 2 micro-scan doubles them.
constexpr int32_t kAnalyzerColumns = 8;

// Three choices depend on the mode: the micro-scan, the raw resolution and the steps.
// FINGER_FLAT_1000 gets the 2 x 2 grid and 1000 ppi, the others no micro-scan and 500 ppi. RAW
// passes a null step list.
CaptureModeSettings* makeMode(const TestModelMode& m) {
  MicroScanSettings* micro = nullptr;
  double raw = 500.0;
  if (m.mode == FINGER_FLAT_1000) {
    const int32_t grid[2] = {2, 2};
    const int32_t units[2] = {1, 1};
    const int32_t shift[2] = {0, 0};
    micro = new MicroScanSettings(grid, 0.5, 0.25, units, shift, {});
    raw = 1000.0;
  }
  // The raw mode hands the frame on as it comes; the others drop the line analyzer's columns first.
  ImgProcStepList* steps = nullptr;
  if (m.mode != RAW) {
    steps = new ImgProcStepList();
    // With the micro-scan this is 2 * 8 = 16 columns, otherwise 8. The removal is added first, so
    // the flip and the rolling step work on rows that are already trimmed.
    const int32_t columns = micro ? 2 * kAnalyzerColumns : kAnalyzerColumns;
    steps->AddStep(new (std::nothrow) ImgProcStep_RemoveLineAnalyzer_SW(columns, nullptr, false));
  }
  if (m.mode == FINGER_FLAT_0500) steps->AddStep(new (std::nothrow) ImgProcStep_FlipImage_SW(true, false));
  if (m.mode == FINGER_ROLL_0500)
    steps->AddStep(new (std::nothrow)
                       ImgProcStep_FingerprintRolling_SW(kTestModelRollSelector, {{1, 6}, {3, 5}}, false));
  // The target works out equal to the raw resolution, 1000 for FINGER_FLAT_1000 and 500 for the
  // rest, so no mode asks for a change of scale.
  const double target = m.mode == RAW ? 500.0 : raw;
  return new CaptureModeSettings_Default(m.mode, raw, raw, raw, raw, target, target, m.camMode, false,
                                         kInvalidImages, kRingLength, micro, steps, 0, 0);
}

}  // namespace

Channel* CreateTestModelChannel(const ChannelArguments& a) {
  auto* logger = new TraceChannel();
  CInitTTrace::ConfigureChannel(*logger, "ORVA_Channel", "TestModel", "", 0);
  std::vector<CaptureModeSettings*> modes;
  // The channel gets the modes in table order, which the header's camera and warm-up reasoning
  // relies on.
  for (const TestModelMode& m : kTestModelModes) modes.push_back(makeMode(m));
  return new Channel(a.channelType, a.transport, logger, a.productionMode, modes, {}, nullptr, nullptr,
                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, a.channelMask, 1, {}, nullptr,
                     false, false);
}

}  // namespace ORVA
