/*
 * Checks that ConfigTable derives a scanner's whole configuration from its version answer: model
 * type, fitted parts, firmware blocks, reset method and default options. A table of expected
 * models drives the main test, and further tests cover boot mode, unknown or silent scanners,
 * locking and the storing of device options. ConfigTable does its lookup in the constructor, so a
 * FakeScanner must have its version, words and scripted answers set before the table is built.
 * Option tests then follow the settings into the scanner's words and back into a new table.
 */
#include <gtest/gtest.h>

#include "device_test/FakeScanner.h"
#include "foundation/AccessWords.h"
#include "scanner/ConfigTable.h"

namespace {

using ORVA::ConfigTable;

const char* kF = "FBI Appendix-F";

// One row of expectations. The initializers are positional, so a new field has to go in at the
// same place in every row.
struct Model {
  int32_t type;
  const char* version;
  int32_t parts[7];  // channel 0, channel 1, beeper, input, LED, display, counter
  // -1 stands for models without a required minor version.
  int32_t requiredMinor;
  // Compared as a sequence, so the order of the block ids is part of the expectation and not just
  // the set.
  std::vector<int32_t> blocks;
  const char* certification;
  int32_t resetMethod;
  int32_t granularity;
  int32_t writeStyle;
  bool fram;
};

// Some rows differ by version alone: V105.44 and V105.45 share type 5 but have beeper types 1 and
// 3, and V86.10 and V85.10 share type 1 but differ in the second channel. Keep both rows of such a
// pair, as they hold the boundary between variants.
const Model kModels[] = {
    {1, "V86.10", {1, 4, 1, 1, 1, 0, 1}, 45, {1, 2, 4, 3}, kF, 0, 1, 0, false},
    {1, "V85.10", {1, 2, 1, 1, 1, 0, 1}, 45, {1, 2, 4, 3}, kF, 0, 1, 0, false},
    {2, "V90.30", {3, 0, 1, 1, 1, 0, 1}, 24, {1, 6, 5}, kF, 0, 1, 0, false},
    {3, "V95.1", {5, 0, 1, 4, 2, 0, 1}, -1, {1, 5, 7, 8}, "FBI Appendix-F, BSI TR-03104", 0, 1, 0, false},
    {4, "V100.60", {5, 0, 1, 4, 2, 0, 1}, 58, {1, 5, 7, 8}, kF, 0, 1, 0, false},
    {5, "V105.44", {6, 0, 1, 3, 3, 1, 1}, 53, {1, 5, 9, 10}, kF, 0, 1, 0, false},
    {5, "V105.45", {6, 0, 3, 3, 3, 1, 1}, 53, {1, 5, 9, 10}, kF, 0, 1, 0, false},
    {6, "QUORL Q4A", {7, 0, 0, 4, 0, 0, 0}, -1, {}, "uncertified", 0, 1, 0, false},
    {12, "QUORL Q4B", {7, 0, 0, 4, 0, 0, 0}, -1, {}, kF, 0, 1, 0, false},
    {7, "V101.40", {8, 0, 0, 4, 2, 0, 1}, 37, {11, 12}, kF, 2, 1, 0, false},
    {8, "V102.40", {9, 0, 0, 4, 2, 0, 1}, 37, {11, 12}, kF, 2, 1, 0, false},
    {13, "V103.55", {5, 0, 1, 3, 2, 0, 1}, 54, {1, 5, 7, 8}, kF, 0, 1, 0, false},
    {14, "V115.1", {11, 0, 1, 4, 2, 0, 1}, 37, {11, 12}, kF, 2, 1, 0, false},
    {15, "V116.1", {12, 0, 1, 4, 2, 0, 1}, 37, {11, 12}, kF, 2, 1, 0, false},
    {16, "V87.90", {13, 0, 4, 3, 4, 2, 1}, 84, {13, 15, 16, 14}, kF, 0, 4, 0, false},
    {19, "V88.90", {13, 0, 4, 3, 4, 2, 1}, 84, {13, 15, 16, 17}, kF, 0, 4, 0, false},
    {20, "V89.90", {16, 0, 4, 3, 4, 2, 1}, 84, {13, 15, 16, 17}, kF, 0, 4, 0, false},
    {17, "V117.1", {14, 0, 1, 4, 2, 0, 1}, 37, {11, 12}, kF, 2, 1, 0, false},
    {18, "V118.1", {15, 0, 1, 4, 2, 0, 1}, 40, {11, 12}, kF, 2, 1, 0, false},
    {22, "V130.62", {21, 19, 5, 6, 0, 3, 1}, 62, {23, 24, 25, 26, 27}, kF, 0, 1, 1, false},
    {24, "V131.1", {21, 0, 5, 4, 0, 0, 1}, 58, {23, 30, 25}, kF, 0, 1, 1, true},
    {25, "V200.1", {21, 0, 5, 4, 5, 0, 1}, 25, {23, 30, 25}, kF, 0, 1, 1, true},
    {26, "V300.1", {21, 19, 5, 6, 0, 3, 1}, 62, {23, 24, 25, 26, 27}, kF, 0, 1, 1, true},
    {27, "V250.3", {23, 0, 4, 3, 4, 2, 1}, 14, {18, 21, 20, 19, 22}, kF, 1, 4, 0, false},
};

// Reduces the block configurations to their ids in table order, so a test can compare them with a
// plain list.
std::vector<int32_t> blockIds(const ConfigTable& table) {
  std::vector<ORVA::FirmwareBlockConfig> blocks;
  table.GetFirmwareBlocks(blocks);
  std::vector<int32_t> ids;
  for (const auto& b : blocks) ids.push_back(b.GetBlockId());
  return ids;
}

TEST(ConfigTable, EveryModel) {
  for (const auto& m : kModels) {
    SCOPED_TRACE(m.version);
    // A new scanner for each row, so no stored words or options carry over from one model to the
    // next.
    device_test::FakeScanner scanner(m.version, "SN42");
    ConfigTable table(&scanner);
    EXPECT_EQ(table.GetDeviceType(), m.type);
    EXPECT_FALSE(table.IsBootMode());
    // The order must match Model::parts, since the two arrays are compared position by position.
    int32_t parts[7] = {table.GetChannelType(0),    table.GetChannelType(1),  table.GetBeeperType(),
                        table.GetUserInputType(),   table.GetSignalLEDType(), table.GetDisplayType(),
                        table.GetEventCounterType()};
    EXPECT_EQ(std::vector<int32_t>(parts, parts + 7), std::vector<int32_t>(m.parts, m.parts + 7));
    EXPECT_EQ(table.GetRequiredFirmwareMinorVersion(), m.requiredMinor);
    EXPECT_EQ(blockIds(table), m.blocks);
    EXPECT_EQ(table.GetCertification(), m.certification);
    EXPECT_EQ(table.GetResetMethod(), m.resetMethod);
    EXPECT_EQ(table.GetActiveAreaParameterGranularity(), m.granularity);
    EXPECT_EQ(table.GetWriteCommandStyle(), m.writeStyle);
    EXPECT_EQ(table.GetFram() != nullptr, m.fram);
    EXPECT_EQ(table.GetSerialNumber(), "SN42");
    // Index 2 is past the two channels and gives type 0 instead of an error.
    EXPECT_EQ(table.GetChannelType(2), 0);
    std::list<ORVA::ResetCommand> commands;
    if (m.resetMethod == ORVA::RESET_BY_COMMANDS) {
      ASSERT_EQ(table.GetResetCommands(commands), 0);
      ASSERT_EQ(commands.size(), 1u);
      EXPECT_EQ(commands.front().command, "res");
      EXPECT_EQ(commands.front().delayMs, 1000);
    } else {
      // Models with another reset method must refuse the request, not hand back an empty command
      // list as a success.
      EXPECT_EQ(table.GetResetCommands(commands), ORVA::ERR_NOT_SUPPORTED);
    }
    uint8_t value = 0;
    // These models have option 11 set to 2 although the test stored nothing, so the value comes
    // from the model's own defaults.
    if (m.type == 22 || m.type == 24 || m.type == 25 || m.type == 26) {
      ASSERT_EQ(table.GetDeviceOption(11, &value), 0);
      EXPECT_EQ(value, 2);
    }
    if (m.type == 6 || m.type == 12) {
      ASSERT_EQ(table.GetDeviceOption(2, &value), 0);
      EXPECT_EQ(value, 2);
    }
  }
}

TEST(ConfigTable, HalvikDisplayAndChannelCount) {
  device_test::FakeScanner scanner("V130.62");
  ConfigTable table(&scanner);
  EXPECT_EQ(table.GetChannelCount(), 2);
  EXPECT_EQ(table.GetBitmapDisplaySize()->width, 800);
  EXPECT_EQ(table.GetTouchPadSize()->height, 480);
  EXPECT_EQ(table.GetFirmwareMinorVersion(), 62);
  // The version text V130.62 splits at the dot into major 130 and minor 62.
  EXPECT_EQ(table.GetFirmwareMajorVersion(), 130);
}

TEST(ConfigTable, BootMode) {
  device_test::FakeScanner r7c("V87.90 BOOT");
  ConfigTable a(&r7c);
  EXPECT_TRUE(a.IsBootMode());
  // The same version without BOOT ends its block list with 14 instead of 17, so boot mode selects
  // a list of its own.
  EXPECT_EQ(blockIds(a), (std::vector<int32_t>{13, 15, 16, 17}));
  // Device type and channel types are 0 in boot mode, while the parameter granularity of 4 is
  // still known.
  EXPECT_EQ(a.GetDeviceType(), 0);
  EXPECT_EQ(a.GetChannelType(0), 0);
  EXPECT_EQ(a.GetActiveAreaParameterGranularity(), 4);

  device_test::FakeScanner quorl("QUORL Q4B boot");
  ConfigTable b(&quorl);
  // Outside boot mode this version has a certification text, so the boot suffix alone takes it
  // away.
  EXPECT_EQ(b.GetCertification(), "uncertified");
  EXPECT_TRUE(blockIds(b).empty());

  device_test::FakeScanner r7a("V86.10 BOOT");
  // A complete tagged block in four words: length 4, tag 2, CRC, then the data 00 01 02 02. The
  // CRC belongs to exactly these data bytes and must change with them.
  r7a.words[128] = 4;  // a stored option block: count 1, option 2 = 2
  r7a.words[129] = 2;
  r7a.words[130] = 0xfcbeb685;
  r7a.words[131] = 0x00010202;
  ConfigTable c(&r7a);
  EXPECT_TRUE(c.IsBootMode());
  // Even with a valid option block stored, the channel type stays 0 in boot mode. The required
  // minor version is 17 here, against 45 for the running firmware.
  EXPECT_EQ(c.GetChannelType(0), 0);
  EXPECT_EQ(c.GetRequiredFirmwareMinorVersion(), 17);
  EXPECT_TRUE(c.IsDeviceOptionTypeAllowed(2));
}

TEST(ConfigTable, UnknownOrSilentScanner) {
  device_test::FakeScanner unknown("V999.1");
  ConfigTable a(&unknown);
  EXPECT_EQ(a.GetDeviceType(), 0);
  EXPECT_EQ(a.GetCertification(), "uncertified");
  EXPECT_EQ(a.GetChannelCount(), 0);

  device_test::FakeScanner silent("V130.1");
  silent.script["v"] = {-1, 0, ""};
  ConfigTable b(&silent);
  EXPECT_EQ(b.GetDeviceType(), 0);
  // After the unanswered version request nothing more is sent: without a version there is no model
  // whose option memory could be read.
  EXPECT_EQ(silent.sent, std::vector<std::string>{"v"});

  // A null scanner is a valid argument and gives the same unknown type 0.
  ConfigTable none(nullptr);
  EXPECT_EQ(none.GetDeviceType(), 0);
}

TEST(ConfigTable, SettersAndOptionsFollowTheLock) {
  device_test::FakeScanner scanner("V130.62");
  ConfigTable table(&scanner);
  // -1 is accepted as a beeper type, while 6 is out of range.
  EXPECT_TRUE(table.SetBeeperType(-1));
  EXPECT_EQ(table.GetBeeperType(), -1);
  EXPECT_FALSE(table.SetBeeperType(6));
  EXPECT_FALSE(table.SetChannelType(2, 1));
  // Shows the upper limit of the channel types together with the next line: 24 is refused and 23
  // accepted.
  EXPECT_FALSE(table.SetChannelType(0, 24));
  EXPECT_TRUE(table.SetChannelType(1, 23));
  EXPECT_EQ(table.SetDeviceOption(2, 3), -1);  // allowed type, invalid value
  EXPECT_EQ(table.SetDeviceOption(1, 1), -1);  // not allowed on this model
  EXPECT_EQ(table.SetDeviceOption(2, 2), 0);

  table.SetLocked(true);
  EXPECT_TRUE(table.IsLocked());
  EXPECT_FALSE(table.SetDisplayType(1));
  // The value 1 is refused because of the lock, with a code different from the -1 for a bad type
  // or value.
  EXPECT_EQ(table.SetDeviceOption(2, 1), ORVA::ERR_NOT_SUPPORTED);
  EXPECT_EQ(table.ClearDeviceOptions(), ORVA::ERR_NOT_SUPPORTED);
  uint8_t value = 0;
  // Reading still works while locked, and the 2 set before the lock shows that neither the refused
  // change nor the refused clearing had an effect.
  EXPECT_EQ(table.GetDeviceOption(2, &value), 0);
  EXPECT_EQ(value, 2);
}

TEST(ConfigTable, OptionsSurviveAStoreAndARebuild) {
  device_test::FakeScanner scanner("V200.1");
  {
    ConfigTable table(&scanner);
    ASSERT_EQ(table.SetDeviceOption(2, 2), 0);
    ASSERT_EQ(table.SetDeviceOption(9, 1), 0);
    // Setting an option changes only the table; this call is what writes the options to the
    // scanner.
    ASSERT_EQ(table._SaveDeviceOptions(&scanner), 0);
  }
  // 64 word writes for the block, 64 word reads for the check.
  size_t writes = 0;
  for (const auto& c : scanner.sent) writes += c.rfind("kpw ", 0) == 0;
  EXPECT_EQ(writes, 64u);
  // Built on the same scanner after the first table is gone, so options 2 and 9 can come only from
  // the stored block.
  ConfigTable again(&scanner);
  uint8_t v = 0;
  ASSERT_EQ(again.GetDeviceOption(2, &v), 0);
  EXPECT_EQ(v, 2);
  ASSERT_EQ(again.GetDeviceOption(9, &v), 0);
  EXPECT_EQ(v, 1);
  // Option 11 was not set in this test and still has the value 2 that EveryModel expects for this
  // model.
  ASSERT_EQ(again.GetDeviceOption(11, &v), 0);
  EXPECT_EQ(v, 2);
}

// The whole command sequence of an option store: the memory loads its header first, writes every
// word of the option memory at level 4 and reads the written words back.
TEST(ConfigTable, OptionStoreGoldenTranscript) {
  device_test::FakeScanner scanner("V200.1");
  ConfigTable table(&scanner);
  // Drops the options the model starts with, such as option 11, so that the stored block holds
  // just the two pairs set below and its bytes are predictable.
  ASSERT_EQ(table.ClearDeviceOptions(), 0);
  ASSERT_EQ(table.SetDeviceOption(2, 2), 0);
  ASSERT_EQ(table.SetDeviceOption(9, 1), 0);
  // Forgets the commands sent while the table was built, so the transcript starts with the store
  // itself.
  scanner.sent.clear();
  ASSERT_EQ(table._SaveDeviceOptions(&scanner), 0);

  const std::string level1 = "pw " + access_words::LevelWord(1), level4 = "pw " + access_words::LevelWord(4);
  // Block: length 6, tag 2, CRC-32 of 00 02 02 02 09 01, then the data; 18 bytes in five words.
  std::vector<std::string> expected = {
      level1,     "kpr 40",   "kpr 41",          "kpr 42",       "pw ",           level4,
      "kpw 40 6", "kpw 41 2", "kpw 42 c44a65f9", "kpw 43 20202", "kpw 44 901ffff"};
  // The block fills words 0x40 to 0x44; the remaining 59 up to 0x7f are written as filler, which
  // makes 64 in all. Addresses and values are hex without leading zeros, so 00 02 02 02 appears as
  // 20202 and the padded last word as 901ffff.
  for (int w = 0x45; w <= 0x7f; ++w) {
    char text[24];
    std::snprintf(text, sizeof text, "kpw %x ffffffff", w);
    expected.push_back(text);
  }
  // Only the five words that hold the block are read back, at level 1 and after level 4 has been
  // given up; the filler is not checked.
  for (const char* c : {"pw ", level1.c_str(), "kpr 40", "kpr 41", "kpr 42", "kpr 43", "kpr 44", "pw "})
    expected.push_back(c);
  EXPECT_EQ(scanner.sent, expected);
  EXPECT_EQ(scanner.level, 0);
}

TEST(ConfigTable, HalvikOemFramNeedsAnAnswer) {
  device_test::FakeScanner scanner("V131.1");
  // EveryModel expects this version to have a fram, so the null result comes from the missing
  // answer and not from the model row.
  scanner.framPresent = false;
  ConfigTable table(&scanner);
  EXPECT_EQ(table.GetFram(), nullptr);
}

}  // namespace
