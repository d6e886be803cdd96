/*
 * Checks the tables that translate numeric codes to names, the reverse lookup for firmware blocks,
 * and the names of option values. Most cases sit at the edges of a code range or in its gaps,
 * where a lookup has to fall back to its own text for unknown codes. Other tests walk the tables
 * themselves, because the lookup depends on their order.
 */
#include <gtest/gtest.h>

#include <string>

#include "scanner/EnumNames.h"

namespace {

TEST(EnumNames, LookupsAndFallbacks) {
  // Holding the lookup as a function pointer lets one list cover several enums. The fallback text
  // differs between them: step type 25 gives IMGPROCSTEP_UNKNOWN, device type 28 plain UNKNOWN.
  struct Case {
    std::string (*lookup)(int32_t);
    int32_t code;
    const char* text;
  } cases[] = {
      {ORVA::DeviceTypeToString, 0, "UNKNOWN"},
      {ORVA::DeviceTypeToString, 28, "UNKNOWN"},
      {ORVA::DeviceTypeToString, 22, "HALVIK_12"},
      {ORVA::DeviceTypeToString, 1, "ORVAR7A"},
      {ORVA::DeviceTypeToString, 27, "ORVAR7"},
      {ORVA::ChannelTypeToString, 22, "UNKNOWN"},
      {ORVA::ChannelTypeToString, 23, "R7_MTF"},
      {ORVA::ChannelTypeToString, 0, "NONE"},
      {ORVA::ChannelTypeToString, 21, "HALVIK_TIR"},
      {ORVA::CaptureModeToString, 0, "UNKNOWN"},
      {ORVA::CaptureModeToString, 1, "NONE"},
      {ORVA::CaptureModeToString, 29, "LENS_EVALUATION"},
      {ORVA::ImgProcStepTypeToString, 0, "IMGPROCSTEP_DEFAULT"},
      {ORVA::ImgProcStepTypeToString, 24, "IMGPROCSTEP_CROP_IMAGE_DYNAMIC"},
      {ORVA::ImgProcStepTypeToString, 25, "IMGPROCSTEP_UNKNOWN"},
      {ORVA::ImgProcStepParamToString, 0, "PROC_STEP_PARAM_UNKNOWN"},
      {ORVA::ImgProcStepParamToString, 16, "LOAD_IMAGE_LINEORDER"},
      {ORVA::FillTypeToString, 0, "FILL_TYPE_UNKOWN"},
      {ORVA::FillTypeToString, 4, "FILL_RIGHT_COLUMNS"},
      {ORVA::BeeperTypeToString, 5, "GENERIC_VOLUME_256"},
      {ORVA::DisplayTypeToString, 2, "1000PPI"},
      {ORVA::SignalLEDTypeToString, 4, "DISPLAY_EMULATION_1000PPI"},
      {ORVA::UserInputTypeToString, 1, "2_BTN"},
      {ORVA::UserInputTypeToString, 7, "UNKNOWN"},
      {ORVA::EventCounterTypeToString, 1, "GENERIC"},
      {ORVA::EventCounterTypeToString, -1, "UNKNOWN"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.lookup(c.code), c.text) << c.code;
}

// The bisection needs ascending codes; every record must be found by its own code.
TEST(EnumNames, EveryRecordIsFoundByItsCode) {
  // Strictly less, so a duplicate code fails as well as a wrong order. A new record must be
  // inserted at the place of its code, not appended.
  for (auto table :
       {ORVA::DeviceOptionTypeNames(), ORVA::MemoryBlockTypeNames(), ORVA::FirmwareBlockTypeNames()})
    for (size_t i = 1; i < table.count; ++i) EXPECT_LT(table.records[i - 1].code, table.records[i].code);
  // Types 1 to 27 have no gap; a missing record would show up as the fallback text.
  for (int32_t code = 1; code <= 27; ++code) EXPECT_NE(ORVA::DeviceTypeToString(code), "UNKNOWN") << code;
  for (int32_t code = 1; code <= 29; ++code) EXPECT_NE(ORVA::CaptureModeToString(code), "UNKNOWN") << code;
  // Code 22 is the one gap between 0 and 23. Comparing the two conditions also fails if 22 ever
  // gets a name.
  for (int32_t code = 0; code <= 23; ++code)
    EXPECT_EQ(ORVA::ChannelTypeToString(code) == "UNKNOWN", code == 22) << code;
}

TEST(EnumNames, MemoryBlocksInOrder) {
  const char* names[] = {
      "MEMORY_BLOCK_DEVICE_OPTIONS",      "MEMORY_BLOCK_CAMERA_HEAD",     "MEMORY_BLOCK_CHANNEL_PARAMS",
      "MEMORY_BLOCK_DEFECT_PIXEL_PARAMS", "MEMORY_BLOCK_GEO_CORR_PARAMS", "MEMORY_BLOCK_IQE_PARAMS",
      "MEMORY_BLOCK_Q2_DEVICE_PARAMS",    "MEMORY_BLOCK_CACHE_FILE",      "MEMORY_BLOCK_CAMERA_HEAD_2",
      "MEMORY_BLOCK_BASECAM_1",           "MEMORY_BLOCK_BASECAM_2",
  };
  ORVA::CodeNameTable table = ORVA::MemoryBlockTypeNames();
  // Must stop the test on a mismatch, since the loop indexes names by the table's own count.
  ASSERT_EQ(sizeof names / sizeof names[0], table.count);
  for (size_t i = 0; i < table.count; ++i) {
    // Codes run from 1 without gaps, so the record of a code is at index code - 1; the lookup of
    // block 7 below relies on this.
    EXPECT_EQ(static_cast<int32_t>(i + 1), table.records[i].code);
    EXPECT_STREQ(names[i], table.records[i].text);
  }
  // Block 7 keeps the Q2 name of the device model.
  EXPECT_EQ(7, ORVA::MEMORY_BLOCK_Q2_DEVICE_PARAMS);
  EXPECT_STREQ("MEMORY_BLOCK_Q2_DEVICE_PARAMS", table.records[ORVA::MEMORY_BLOCK_Q2_DEVICE_PARAMS - 1].text);
}

TEST(EnumNames, FirmwareBlockFromText) {
  // The text must match exactly: a change of case or a trailing blank is enough to miss, and a
  // miss returns the second argument, as -7 shows.
  EXPECT_EQ(ORVA::FirmwareBlockTypeFromString("EPCS Palm", 0), 3);
  EXPECT_EQ(ORVA::FirmwareBlockTypeFromString("epcs palm", 0), 0);
  EXPECT_EQ(ORVA::FirmwareBlockTypeFromString("HALVIK_OEM_FPGA", 0), 30);
  EXPECT_EQ(ORVA::FirmwareBlockTypeFromString("90F474 user", 0), 1);
  EXPECT_EQ(ORVA::FirmwareBlockTypeFromString("EPCS Palm ", -7), -7);
  EXPECT_EQ(ORVA::FirmwareBlockTypeFromString("", 0), 0);
  // The explicit length 9 keeps the zero byte and the x after it. A comparison that stopped at the
  // zero byte would see only FX3_GEO.
  EXPECT_EQ(ORVA::FirmwareBlockTypeFromString(std::string("FX3_GEO\0x", 9), 0), 0);
}

TEST(EnumNames, OptionValueTables) {
  auto flip = ORVA::DeviceOptionValueNames(ORVA::DEVICE_OPTION_FLIP_IMAGE);
  // Guards the access to records[3] on the next line.
  ASSERT_EQ(flip.count, 4u);
  EXPECT_STREQ(flip.records[3].text, "FLIP_IMAGE_HORIZONTAL_VERTICAL");
  // An option without named values gives an empty table, so callers must check count before using
  // records.
  EXPECT_EQ(ORVA::DeviceOptionValueNames(ORVA::DEVICE_OPTION_SCANNER_PAD_REPLACEMENT).count, 0u);
  EXPECT_EQ(ORVA::DeviceOptionTypeNames().count, 8u);
  EXPECT_EQ(ORVA::MemoryBlockTypeNames().count, 11u);
  // Names and configuration records are separate: 28 and 29 are counted here although
  // GetFirmwareBlockRecord finds nothing for them.
  EXPECT_EQ(ORVA::FirmwareBlockTypeNames().count, 30u);
}

}  // namespace
