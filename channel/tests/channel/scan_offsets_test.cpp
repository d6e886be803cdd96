// The scan shift offsets and the adjustment date of the channel's calibration mode (the last mode
// whose micro-scan settings carry a start table): -643 without one, and otherwise the scanner's
// values, the mode's default offsets and the commands that carry them.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "OperationsRig.h"
#include "channel/MicroScanSettings.h"

namespace channel_test {
namespace {

using Commands = std::vector<std::string>;

const std::vector<uint32_t> kStartTable = {0x02000200, 0x13900200, 0x13901390, 0x02001390};

ORVA::MicroScanSettings* microScan(int32_t defaultOffset, bool startTable) {
  return new ORVA::MicroScanSettings({2, 2}, 0.2, 0.1, {800, 800}, {defaultOffset, defaultOffset},
                                     startTable ? kStartTable : std::vector<uint32_t>{});
}

struct Modes {
  const char* name;
  std::function<std::vector<ORVA::CaptureModeSettings*>()> modes;
  bool scanning;
};

TEST(ScanOffsets, OfTheCalibrationModeOrNotScanning) {
  const Modes setups[] = {
      {"no micro-scan", [] { return std::vector<ORVA::CaptureModeSettings*>{PlainMode(ORVA::RAW, nullptr)}; },
       false},
      {"micro-scan without a start table",
       [] {
         return std::vector<ORVA::CaptureModeSettings*>{
             PlainMode(ORVA::TENPRINT_1000, nullptr, microScan(1, false))};
       },
       false},
      // Both modes carry the table: the last one is the calibration mode, with default offsets 2.
      {"two modes with a start table",
       [] {
         return std::vector<ORVA::CaptureModeSettings*>{
             PlainMode(ORVA::TENPRINT_1000, nullptr, microScan(1, true)),
             PlainMode(ORVA::RAW, nullptr, microScan(2, true))};
       },
       true},
  };
  for (const Modes& s : setups) {
    SCOPED_TRACE(s.name);
    OperationsRig rig(ORVA::CHANNEL_KA2, s.modes());
    rig.scanner.script["sat 0"] = {0, 0, "2200"};
    rig.scanner.script["shi"] = {0, 0, "5FA05FA0"};
    rig.scanner.script["gkd"] = {0, 0, "2024051713"};
    const int32_t offsets[2] = {5, 5};
    int32_t out[2] = {-1, -1};
    std::tm date{};

    // The reads need neither initialisation nor activation.
    rig.Sent();
    EXPECT_EQ(rig.channel->GetScanShiftOffsets(out),
              s.scanning ? ORVA::STATUS_OK : ORVA::ERR_CHANNEL_NOT_SCANNING);
    const Commands read = {"sat 0", "shi"}, dated = {"sat 0", "gkd"}, written = {"sat 0", "shi 5fa05fa0"},
                   none;
    EXPECT_EQ(rig.Sent(), s.scanning ? read : none);
    if (s.scanning) {
      EXPECT_EQ(out[0], 5);
      EXPECT_EQ(out[1], 5);
    }
    out[0] = out[1] = -1;
    EXPECT_EQ(rig.channel->GetDefaultScanShiftOffsets(out),
              s.scanning ? ORVA::STATUS_OK : ORVA::ERR_CHANNEL_NOT_SCANNING);
    EXPECT_EQ(rig.Sent(), none);
    EXPECT_EQ(out[0], s.scanning ? 2 : -1);
    EXPECT_EQ(out[1], s.scanning ? 2 : -1);
    EXPECT_EQ(rig.channel->GetScannerAdjustmentDate(&date),
              s.scanning ? ORVA::STATUS_OK : ORVA::ERR_CHANNEL_NOT_SCANNING);
    EXPECT_EQ(rig.Sent(), s.scanning ? dated : none);
    if (s.scanning) {
      EXPECT_EQ(date.tm_year + 1900, 2024);
      EXPECT_EQ(date.tm_mon + 1, 5);
      EXPECT_EQ(date.tm_mday, 17);
      EXPECT_EQ(date.tm_hour, 13);
      EXPECT_EQ(date.tm_min, 0);
    }

    // The write needs an initialised, active channel first.
    EXPECT_EQ(rig.channel->SetScanShiftOffsets(offsets), ORVA::ERR_CHANNEL_NOT_INITIALIZED);
    rig.Init();
    EXPECT_EQ(rig.channel->SetScanShiftOffsets(offsets), ORVA::ERR_CHANNEL_NOT_ACTIVE);
    ASSERT_EQ(rig.channel->Activate(), 0);
    rig.Sent();
    // 5 pixels of 800 units: 4000 (fa0) in both actuators.
    EXPECT_EQ(rig.channel->SetScanShiftOffsets(offsets),
              s.scanning ? ORVA::STATUS_OK : ORVA::ERR_CHANNEL_NOT_SCANNING);
    EXPECT_EQ(rig.Sent(), s.scanning ? written : none);
  }
}

}  // namespace
}  // namespace channel_test
