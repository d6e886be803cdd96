/*
 * Checks the firmware block table by three routes: lookup by id into a caller's config object, the
 * per-block classes built directly, and the lookup from name to id. One config object serves the
 * lookups by id, so the values asserted after each successful call are those of the latest record.
 */
#include <gtest/gtest.h>

#include "scanner/EnumNames.h"
#include "scanner/FirmwareBlockConfig.h"

namespace {

TEST(FirmwareBlocks, RecordsOfTheTable) {
  ORVA::FirmwareBlockConfig b(0, 0, 0, 0, 0, 0, 0, 0);
  ASSERT_TRUE(ORVA::GetFirmwareBlockRecord(8, &b));
  EXPECT_EQ(b.GetFlashAddress(), 0x28000000);
  EXPECT_EQ(b.GetSize(), 0x20000);
  EXPECT_EQ(b.GetEraseChunkSize(), 0x10000);
  EXPECT_EQ(b.GetTimeoutMs(), 3000);
  ASSERT_TRUE(ORVA::GetFirmwareBlockRecord(16, &b));
  EXPECT_EQ(b.GetErase(), 0);
  EXPECT_EQ(b.GetVerifyMode(), 0);
  ORVA::FirmwareBlockConfig_90F474_USER one;
  ORVA::FirmwareBlockConfig_CY7C68013_USER eleven;
  EXPECT_EQ(one.GetFlashAddress(), eleven.GetFlashAddress());
  EXPECT_NE(one.GetSize(), eleven.GetSize());
  EXPECT_NE(one.GetProgramMode(), eleven.GetProgramMode());
  // Two blocks may start at the same flash address, so the id, not the address, tells them apart.
  EXPECT_TRUE(eleven.HasBlockId(11));
  EXPECT_FALSE(eleven.HasBlockId(1));
  EXPECT_FALSE(ORVA::GetFirmwareBlockRecord(28, &b));
  EXPECT_FALSE(ORVA::GetFirmwareBlockRecord(29, &b));
  ORVA::FirmwareBlockConfig_HALVIK_OEM_FPGA thirty;
  EXPECT_EQ(thirty.GetBlockId(), 30);
  // Every named block but 28 and 29 has a record.
  for (int id = 1; id <= 30; ++id)
    EXPECT_EQ(ORVA::GetFirmwareBlockRecord(id, &b), id != 28 && id != 29) << id;
  // The second argument comes back for an unknown name; 0 lies outside the ids 1 to 30.
  EXPECT_EQ(ORVA::FirmwareBlockTypeFromString("HALVIK_GEOPARAM", 0), 25);
}

}  // namespace
