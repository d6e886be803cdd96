// A configuration table built against a simulated scanner of every model the simulator has.
#include <vector>

#include "chain.h"
#include "device/IDevice.h"
#include "scanner/ConfigTable.h"

using device_e2e::Chain;

namespace {

// Checks the configuration table that a device gets at creation against expected values per
// simulated model. The first test plugs the whole list at once, then goes through the rows: it
// creates the device by type and serial, compares parts, firmware blocks, certification, option
// default and FRAM record, and releases it. The second changes the init flags of a type 1 scanner
// and creates the device a second time to see their effect.
constexpr const char* F = "FBI Appendix-F";

// One row per simulator model. The part fields hold the type codes that the getters return. blocks
// is compared as a vector, so its order counts: {1, 2, 4, 3} does not match {1, 2, 3, 4}.
struct Expected {
  const char* model;
  int32_t type;
  int32_t channel0, channel1, beeper, input, led, display, counter;
  std::vector<int32_t> blocks;
  const char* certification;
  // With 0 the option check is skipped and optionDefault is not read.
  int32_t optionType;  // an option with a default, or 0
  int32_t optionDefault;
};

// Built once, on the first call, and the reference stays valid afterwards. Rows may share a type,
// as ORVAR7A and ORVAR7A_V86 share type 1, so the type alone does not pick out a scanner.
const std::vector<Expected>& expectations() {
  static const std::vector<Expected> table = {
      {"ORVAR7A", 1, 1, 2, 1, 1, 1, 0, 1, {1, 2, 4, 3}, F, 0, 0},  // "V85.": channel 1 is 2
      {"ORVAR7A_V86", 1, 1, 4, 1, 1, 1, 0, 1, {1, 2, 4, 3}, F, 0, 0},
      {"ORVAR7B", 2, 3, 0, 1, 1, 1, 0, 1, {1, 6, 5}, F, 0, 0},
      {"ORVAR7B_V91", 2, 3, 0, 1, 1, 1, 0, 1, {1, 6, 5}, F, 0, 0},
      {"ORVAR5B", 3, 5, 0, 1, 4, 2, 0, 1, {1, 5, 7, 8}, "FBI Appendix-F, BSI TR-03104", 0, 0},
      {"ORVAR5B_V96", 3, 5, 0, 1, 4, 2, 0, 1, {1, 5, 7, 8}, "FBI Appendix-F, BSI TR-03104", 0, 0},
      {"ORVAHALVIK_USB", 4, 5, 0, 1, 4, 2, 0, 1, {1, 5, 7, 8}, F, 0, 0},
      {"ORVAR5A", 5, 6, 0, 3, 3, 3, 1, 1, {1, 5, 9, 10}, F, 0, 0},  // minor 53: beeper 3
      {"QUORL_Q4", 6, 7, 0, 0, 4, 0, 0, 0, {}, "uncertified", 2, 2},
      {"ORVAHALVIK_A", 7, 8, 0, 0, 4, 2, 0, 1, {11, 12}, F, 0, 0},
      {"ORVAHALVIK_B", 8, 9, 0, 0, 4, 2, 0, 1, {11, 12}, F, 0, 0},
      {"QUORL_Q4B", 12, 7, 0, 0, 4, 0, 0, 0, {}, F, 2, 2},
      {"ORVAHALVIK_C", 13, 5, 0, 1, 3, 2, 0, 1, {1, 5, 7, 8}, F, 0, 0},
      {"ORVAHALVIK_D", 14, 11, 0, 1, 4, 2, 0, 1, {11, 12}, F, 0, 0},
      {"ORVAMOSKEL", 15, 12, 0, 1, 4, 2, 0, 1, {11, 12}, F, 0, 0},
      {"ORVAR7C", 16, 13, 0, 4, 3, 4, 2, 1, {13, 15, 16, 14}, F, 0, 0},
      {"MOSKEL_ID", 17, 14, 0, 1, 4, 2, 0, 1, {11, 12}, F, 0, 0},
      {"MOSKEL", 18, 15, 0, 1, 4, 2, 0, 1, {11, 12}, F, 0, 0},
      {"ORVAR7C_V1", 19, 13, 0, 4, 3, 4, 2, 1, {13, 15, 16, 17}, F, 0, 0},
      {"ORVAR7C_V2", 20, 16, 0, 4, 3, 4, 2, 1, {13, 15, 16, 17}, F, 0, 0},
      {"HALVIK_12", 22, 21, 19, 5, 6, 0, 3, 1, {23, 24, 25, 26, 27}, F, 11, 2},
      {"HALVIK_OEM", 24, 21, 0, 5, 4, 0, 0, 1, {23, 30, 25}, F, 11, 2},
      {"HALVIK_2", 25, 21, 0, 5, 4, 5, 0, 1, {23, 30, 25}, F, 11, 2},
      {"HALVIK_3", 26, 21, 19, 5, 6, 0, 3, 1, {23, 24, 25, 26, 27}, F, 11, 2},
      {"ORVAR7", 27, 23, 0, 4, 3, 4, 2, 1, {18, 21, 20, 19, 22}, F, 0, 0},
  };
  return table;
}

class ConfigTables : public Chain {};

}  // namespace

TEST_F(ConfigTables, EveryModelGivesItsPartsBlocksCertificationAndDefaults) {
  const auto& table = expectations();
  // The row index makes the serial: CT0 for the first row, CT1 for the second. The loop below
  // rebuilds it from its own index, so both loops must number the rows alike.
  for (size_t i = 0; i < table.size(); ++i) Plug(table[i].model, "CT" + std::to_string(i));
  ASSERT_TRUE(WaitForCount(static_cast<int32_t>(table.size())));
  for (size_t i = 0; i < table.size(); ++i) {
    const Expected& e = table[i];
    SCOPED_TRACE(e.model);
    const std::string serial = "CT" + std::to_string(i);
    ORVA::IDevice* device = nullptr;
    ASSERT_EQ(ORVA::STATUS_OK, Manager()->CreateDevice(&device, e.type, serial));
    ORVA::IConfigTable* config = nullptr;
    ASSERT_EQ(ORVA::STATUS_OK, device->GetConfigTable(&config));
    ASSERT_NE(nullptr, config);
    EXPECT_EQ(e.type, config->GetDeviceType());
    EXPECT_EQ(e.channel0, config->GetChannelType(0));
    EXPECT_EQ(e.channel1, config->GetChannelType(1));
    EXPECT_EQ(e.beeper, config->GetBeeperType());
    EXPECT_EQ(e.input, config->GetUserInputType());
    EXPECT_EQ(e.led, config->GetSignalLEDType());
    EXPECT_EQ(e.display, config->GetDisplayType());
    EXPECT_EQ(e.counter, config->GetEventCounterType());
    EXPECT_EQ(e.certification, config->GetCertification());
    std::vector<int32_t> blocks;
    EXPECT_EQ(ORVA::STATUS_OK, device->GetSupportedFirmwareBlocks(blocks));
    EXPECT_EQ(e.blocks, blocks);
    if (e.optionType) {
      // Starts at 0, which no row with an option expects: both options in the table default to 2.
      // A getter that left it untouched would fail.
      uint8_t value = 0;
      EXPECT_EQ(ORVA::STATUS_OK, config->GetDeviceOption(static_cast<uint8_t>(e.optionType), &value));
      EXPECT_EQ(e.optionDefault, value);
    }
    // The FRAM record where the model has one.
    bool fram = e.type == 24 || e.type == 25 || e.type == 26;
    // Checked in both directions: HALVIK_12 (type 22) and HALVIK_3 (type 26) have the same part
    // codes and blocks, but only type 26 is to return a record.
    EXPECT_EQ(fram, config->GetFram() != nullptr);
    Manager()->ReleaseDevice(&device);
  }
}

// Type 1 reads its user input and LED from "ini1": with bit 0x4 set, input 2 and no LED.
TEST_F(ConfigTables, Type1InitFlagsChooseInputAndLed) {
  Plug("ORVAR7A", "INI001");
  ASSERT_TRUE(WaitForCount(1));
  // The flags are hex text: 3 sets only bits 0x1 and 0x2, while ffffffff includes 0x4. The
  // expected result flips from one case to the next, so a table left over from the previous case
  // would fail.
  struct Case {
    const char* flags;
    int32_t input, led;
  } cases[] = {{"4", 2, 0}, {"3", 1, 1}, {"ffffffff", 2, 0}, {"0", 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    ORVA::IDevice* device = nullptr;
    ASSERT_EQ(ORVA::STATUS_OK, Manager()->CreateDevice(&device, 1, std::string("INI001")));
    std::string answer;
    // Sent through a first device object; the scanner stays plugged and keeps the flags while that
    // object is released.
    ASSERT_EQ(ORVA::STATUS_OK, device->ExecuteCommand(std::string("ini1 ") + c.flags, answer));
    Manager()->ReleaseDevice(&device);
    // The table is built when the device is created.
    ASSERT_EQ(ORVA::STATUS_OK, Manager()->CreateDevice(&device, 1, std::string("INI001")));
    ORVA::IConfigTable* config = nullptr;
    ASSERT_EQ(ORVA::STATUS_OK, device->GetConfigTable(&config));
    EXPECT_EQ(c.input, config->GetUserInputType());
    EXPECT_EQ(c.led, config->GetSignalLEDType());
    // Channel 1 keeps type 2 whatever the flags, as in the ORVAR7A row above.
    EXPECT_EQ(2, config->GetChannelType(1));
    Manager()->ReleaseDevice(&device);
  }
}
