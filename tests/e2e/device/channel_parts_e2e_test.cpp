// The channel parts against simulated scanners through devhost: what the firmware saw of part
// operations (secrets masked), a privileged command refused without its level, and the stored
// records (scan table, shift offsets, adjustment date, calibration rectangles, image-quality
// parameters) read back after an unplug and a replug.
#include <memory>
#include <vector>

#include "chain.h"
#include "channel/CalibrationRects.h"
#include "channel/Illumination.h"
#include "channel/IqeParamsArchive.h"
#include "channel/LUT.h"
#include "channel/MicroScanSettings.h"
#include "channel/Shutter.h"
#include "device/IDevice.h"
#include "device_io/Device.h"
#include "scanner/ChannelMemory.h"
#include "scanner/ChannelMemoryIO_BlockTransfer.h"
#include "scanner/ChannelMemoryIO_LegacyFirmware.h"
#include "scanner/EnumNames.h"

using device_e2e::Chain;

namespace {

// Drives illumination, shutter, look-up table, scan table, calibration rectangles and
// image-quality parameters over the open transport of one simulated scanner. The fixture plugs the
// scanner, creates its device and opens comm_; a test then builds its part objects directly on
// comm_. One test compares the logged commands case by case, the other two write records, call
// replug and read them back through newly built objects. Since replug replaces device_ and comm_,
// part objects made before it must not be used afterwards.
const std::vector<uint32_t> kTable = {0x02100210, 0x13800210, 0x13801380, 0x02101380};

// Gives WriteScanTable a constant clock, so the date it stores is known: 2026-12-15, 10 h.
// tm_isdst is -1 so that mktime works out daylight saving itself; a wrong fixed flag could move
// the hour by one.
std::time_t fixedNow() {
  struct tm t = ORVA::StringToDate("2026121510");
  t.tm_isdst = -1;
  return std::mktime(&t);
}

class ChannelParts : public Chain {
 protected:
  // A failed ASSERT only leaves this helper, so tests call it inside ASSERT_NO_FATAL_FAILURE to
  // stop as well. WaitForCount(1) expects this scanner to be the only one attached.
  void open(const std::string& model, int32_t deviceType, const std::string& serial) {
    Plug(model, serial);
    ASSERT_TRUE(WaitForCount(1));
    ASSERT_EQ(ORVA::STATUS_OK, Manager()->CreateDevice(&device_, deviceType, serial));
    comm_ = device_->GetCommunicationInterface();
    ASSERT_EQ(0, comm_->Init());
  }
  // The transport is closed first, because comm_ comes from device_ and must not be used after the
  // release.
  void close() {
    comm_->Exit();
    Manager()->ReleaseDevice(&device_);
  }
  // Waiting for a count of 0 matters: without it, the WaitForCount(1) in open could be met by the
  // old entry before the scanner had left the list.
  void replug(const std::string& model, int32_t deviceType, const std::string& serial) {
    close();
    Unplug(serial);
    ASSERT_TRUE(WaitForCount(0));
    open(model, deviceType, serial);
  }

  // The shift offsets of 2 differ from the 3 that StoredRecordsSurviveAReplug writes, so a 3 read
  // back cannot be one of these constructor values.
  static ORVA::MicroScanSettings microScan() {
    const int32_t grid[2] = {2, 2}, units[2] = {800, 800}, shift[2] = {2, 2};
    return ORVA::MicroScanSettings(grid, 0.2, 0.1, units, shift, {});
  }

  // The KA2 channel-parameter block: 64 words of 4 bytes over the word commands, tagged.
  std::unique_ptr<ORVA::ChannelMemory> channelParams() {
    ORVA::ChannelMemoryGeometry g;
    g.start = 0;
    g.unitCount = 64;
    g.unitBytes = 4;
    g.transferSize = 4;
    auto* io = new ORVA::ChannelMemoryIO_LegacyFirmware(comm_, g, nullptr, "", true);
    return std::make_unique<ORVA::ChannelMemory>(io, ORVA::MEMORY_BLOCK_CHANNEL_PARAMS,
                                                 ORVA::MEMORY_FORMAT_TAGGED, nullptr, "");
  }

  // The R5A image-quality block; the erase polls are shortened, not their limit.
  std::unique_ptr<ORVA::ChannelMemory> iqeBlock() {
    ORVA::ChannelMemoryGeometry g;
    // 0x10000 units of 2 bytes make a block of 128 KiB from this address.
    g.start = 0x28080000;
    g.unitCount = 0x10000;
    g.unitBytes = 2;
    g.transferSize = 128;
    g.eraseBeforeWrite = true;
    g.statusPolls = 200;
    g.eraseChunk = 0x10000;
    auto* io = new ORVA::ChannelMemoryIO_BlockTransfer(comm_, g, nullptr, "");
    io->SetPollIntervalMs(50);
    return std::make_unique<ORVA::ChannelMemory>(io, ORVA::MEMORY_BLOCK_IQE_PARAMS,
                                                 ORVA::MEMORY_FORMAT_TAGGED, nullptr, "");
  }

  ORVA::IDevice* device_ = nullptr;
  device_io::Device* comm_ = nullptr;
};

}  // namespace

TEST_F(ChannelParts, TranscriptsAsTheFirmwareSawThem) {
  ASSERT_NO_FATAL_FAILURE(open("ORVAR7A", 1, "PARTS1"));
  // expected holds the commands in order, repeats included. Level, shutter and look-up arguments
  // appear in hex: 120 is logged as pli 78, 300 as psh 12c, 512 and 1792 as 200 and 700.
  struct Case {
    const char* name;
    std::function<ORVA::StatusCode()> run;
    std::vector<std::string> expected;
  } cases[] = {
      {"illumination level",
       [&] {
         return ORVA::Illumination(comm_, {"pli", 1, 0}).Set(120, false);
       },
       {"pw ***", "pli 78", "pw ***", "pli", "pw ", "pw "}},
      {"shutter stored",
       [&] {
         return ORVA::Shutter(comm_, {"psh", 1000, 226, 227, 0, 0, 0, 0}).Set(300, true);
       },
       {"psh 12c", "pw ***", "ini1", "ini1 80000", "psh ****", "pw "}},
      {"look-up table",
       [&] {
         return ORVA::LUT_HW(comm_, {0, 2047, 512, 1920, 1408, 15, 0.1, 8}).SetLUT(512, 1792);
       },
       {"lut 42 200 700", "lut"}},
      {"scan table",
       [&] {
         ORVA::MicroScanSettings m = microScan();
         // The clock fixes the skd date. The svt argument is the decimal sum of the entries cut to
         // 31 bits: for kTable 0x2B202B20, sent as 723528480.
         m.SetClock(fixedNow);
         return m.WriteScanTable(comm_, kTable, true);
       },
       {"pw ***", "sat 0", "wxy 02100210", "wxy 02100210", "wxy 13800210", "wxy 13801380", "wxy 02101380",
        "wxy ffffffff", "gat", "skd 2026121510",
        "svt " + std::to_string((kTable[0] + kTable[1] + kTable[2] + kTable[3]) & 0x7FFFFFFF), "pw "}},
      {"scan table read",
       [&] { return microScan().ReadScanTable(comm_); },
       {"pw ***", "sat 0", "gxy", "gxy", "gxy", "gxy", "gxy", "pw "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops what open or the case before has logged, so the comparison below sees this case's
    // commands only.
    TakeCommands("PARTS1");
    EXPECT_EQ(ORVA::STATUS_OK, c.run());
    EXPECT_EQ(c.expected, TakeCommands("PARTS1"));
  }
  // The scanner refuses the privileged level read when no level was set first.
  uint8_t status = 0;
  int32_t level = 0;
  // The last case ended with an empty pw, which is level 0, so this bare pli goes out without
  // privilege. StatusFromCommFlag turns the transport result and the status byte into one code.
  int result = comm_->ExecuteCmd("pli", &status, device_io::ANSWER_HEX32, &level);
  EXPECT_EQ(ORVA::ERR_COMMAND_FAILED, ORVA::StatusFromCommFlag(result, &status));
  close();
}

TEST_F(ChannelParts, StoredRecordsSurviveAReplug) {
  ASSERT_NO_FATAL_FAILURE(open("ORVAR7A", 1, "PARTS2"));
  const int32_t shift[2] = {3, 3};
  const std::vector<ORVA::CalibrationRect> rects = {{100, 120, 180, 200}, {900, 120, 980, 200}};
  {
    // The inner scope ends these objects before replug closes the transport they were built on.
    ORVA::MicroScanSettings m = microScan();
    m.SetClock(fixedNow);
    ASSERT_EQ(ORVA::STATUS_OK, m.WriteScanTable(comm_, kTable, true));
    ASSERT_EQ(ORVA::STATUS_OK, m.WriteShiftOffsets(comm_, shift));
    auto memory = channelParams();
    ASSERT_EQ(ORVA::STATUS_OK, ORVA::CalibrationRects(memory.get(), 1).Set(rects));
  }
  ASSERT_NO_FATAL_FAILURE(replug("ORVAR7A", 1, "PARTS2"));
  // A new object has none of the values written above, so the table can only come from the
  // scanner.
  ORVA::MicroScanSettings m = microScan();
  ASSERT_EQ(ORVA::STATUS_OK, m.ReadScanTable(comm_));
  std::vector<uint32_t> table;
  ASSERT_EQ(ORVA::STATUS_OK, m.GetScanTable(table));
  EXPECT_EQ(kTable, table);
  int32_t back[2] = {0, 0};
  ASSERT_EQ(ORVA::STATUS_OK, m.ReadShiftOffsets(comm_, back));
  EXPECT_EQ(3, back[0]);
  EXPECT_EQ(3, back[1]);
  struct tm date {};
  ASSERT_EQ(ORVA::STATUS_OK, m.GetAdjustmentDate(comm_, &date));
  // struct tm counts years from 1900 and months from 0, so the 2026-12 of fixedNow reads as 126
  // and 11.
  EXPECT_EQ(126, date.tm_year);
  EXPECT_EQ(11, date.tm_mon);
  EXPECT_EQ(15, date.tm_mday);
  EXPECT_EQ(10, date.tm_hour);
  auto memory = channelParams();
  std::vector<ORVA::CalibrationRect> loaded;
  ASSERT_EQ(ORVA::STATUS_OK, ORVA::CalibrationRects(memory.get(), 1).Load(loaded));
  EXPECT_EQ(rects, loaded);
  // The shutter value stored as default is the register pair's after the replug.
  int32_t def = 0;
  ORVA::Shutter shutter(comm_, {"psh", 1000, 226, 227, 0, 0, 0, 0});
  ASSERT_EQ(ORVA::STATUS_OK, shutter.Set(321, true));
  ASSERT_NO_FATAL_FAILURE(replug("ORVAR7A", 1, "PARTS2"));
  // Built anew because the replug replaced comm_; the first Shutter was made on the earlier
  // transport.
  ORVA::Shutter again(comm_, {"psh", 1000, 226, 227, 0, 0, 0, 0});
  ASSERT_EQ(ORVA::STATUS_OK, again.GetDefault(&def));
  EXPECT_EQ(321, def);
  close();
}

TEST_F(ChannelParts, ImageQualityParametersSurviveAReplug) {
  ASSERT_NO_FATAL_FAILURE(open("ORVAR5A", 5, "PARTS3"));
  ORVA::ImageQualityTestParams p;
  p.version = 2;
  p.pinX = 1200.5;
  p.pinY = 800.25;
  // The mtf lists differ in length, two values under 10 and one under 2, so the round trip has to
  // keep the lengths too.
  p.mtf[10] = {0.61, 0.52};
  p.mtf[2] = {0.9};
  p.geo = {1.001, 0.999};
  p.lin = {0.5};
  p.mtfVerticalRefMin = {0.4};
  p.mtfHorizontalRefMin = {0.45};
  {
    auto memory = iqeBlock();
    ASSERT_EQ(ORVA::STATUS_OK, ORVA::IqeParamsArchive(memory.get(), 3).Set(p));
  }
  ASSERT_NO_FATAL_FAILURE(replug("ORVAR5A", 5, "PARTS3"));
  auto memory = iqeBlock();
  ORVA::ImageQualityTestParams back;
  ASSERT_EQ(ORVA::STATUS_OK, ORVA::IqeParamsArchive(memory.get(), 3).Get(back));
  EXPECT_TRUE(back == p);
  close();
}
