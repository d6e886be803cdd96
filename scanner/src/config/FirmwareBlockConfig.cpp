/*
 * A fixed table maps each block id to the flash address, size, erase and timeout settings of one
 * firmware block. The macro near the end binds an id to the constructor of each named config
 * class, while GetFirmwareBlockRecord serves the same rows to callers that learn the id only at
 * run time. Both routes go through configOf, so a changed row reaches both.
 */
#include "scanner/FirmwareBlockConfig.h"

namespace ORVA {
namespace {

// The table rows are positional, so the order of these fields gives each column its meaning;
// inserting a field in the middle shifts every row.
struct BlockRecord {
  int32_t id, flashAddress, size, erase, timeoutMs, eraseChunkSize, verifyMode, programMode;
};

// Rows are found by id, not by position, and ids 28 and 29 are unused. Addresses do not identify a
// row: 3, 6, 9 and 16 all start at 0x10000000.
const BlockRecord kBlocks[] = {
    {1, 0xFC0000, 0x10000, 1, 10000, 0x10000, 1, 0},    {2, 0xFD0000, 0x2A000, 1, 10000, 0x2A000, 1, 0},
    {3, 0x10000000, 0x20000, 1, 10000, 0x20000, 1, 1},  {4, 0x20000000, 0x80000, 1, 10000, 0x80000, 1, 1},
    {5, 0x8000000, 0x100000, 1, 25000, 0x100000, 1, 1}, {6, 0x10000000, 0x20000, 1, 10000, 0x20000, 2, 1},
    {7, 0x28800000, 0x10000, 1, 10000, 0x10000, 1, 1},  {8, 0x28000000, 0x20000, 1, 3000, 0x10000, 1, 1},
    {9, 0x10000000, 0x20000, 1, 10000, 0x20000, 2, 1},  {10, 0xA000000, 0x400000, 1, 3000, 0x10000, 1, 1},
    {11, 0xFC0000, 0x8000, 1, 10000, 0x8000, 1, 2},     {12, 0x8000000, 0x80000, 1, 25000, 0x10000, 1, 2},
    {13, 0x40000, 0x40000, 1, 5000, 0x20000, 1, 0},     {14, 0x80000, 0x80000, 1, 5000, 0x20000, 1, 1},
    {15, 0x1C00000, 0x400000, 1, 5000, 0x20000, 1, 1},  {16, 0x10000000, 0x20000, 0, 10000, 0x20000, 0, 1},
    {17, 0x200000, 0x200000, 1, 5000, 0x20000, 1, 1},   {18, 0x0, 0x80000, 1, 5000, 0x10000, 1, 1},
    {19, 0x80000, 0x10000, 1, 5000, 0x10000, 1, 1},     {20, 0x100000, 0x40000, 1, 5000, 0x10000, 1, 1},
    {21, 0x200000, 0x200000, 1, 5000, 0x10000, 1, 1},   {22, 0x1C00000, 0x400000, 1, 5000, 0x10000, 1, 1},
    {23, 0x80000, 0x20000, 1, 5000, 0x20000, 1, 0},     {24, 0x8000000, 0x100000, 1, 5000, 0x20000, 1, 1},
    {25, 0x28800000, 0x10000, 1, 5000, 0x10000, 1, 1},  {26, 0xA000000, 0x200000, 1, 5000, 0x20000, 1, 1},
    {27, 0xA200000, 0x200000, 1, 5000, 0x20000, 1, 1},  {30, 0x8000000, 0x80000, 1, 5000, 0x10000, 1, 1},
};

// Returns the all-zero row for an unknown id, static so that the reference outlives the call. Id 0
// marks "not found" and must never be given to a real block.
const BlockRecord& recordOf(int32_t id) {
  for (const auto& r : kBlocks)
    if (r.id == id) return r;
  static const BlockRecord none{};
  return none;
}

// An id without a row gives a config built from zeros, not an error.
FirmwareBlockConfig configOf(int32_t id) {
  const BlockRecord& r = recordOf(id);
  return FirmwareBlockConfig(r.id, r.flashAddress, r.size, r.erase, r.timeoutMs, r.eraseChunkSize,
                             r.verifyMode, r.programMode);
}

}  // namespace

// Defines only the constructor, so the class must already be declared. A mistyped Id still
// compiles and yields the zero config.
#define ORVA_FIRMWARE_BLOCK(Name, Id) \
  FirmwareBlockConfig_##Name::FirmwareBlockConfig_##Name() : FirmwareBlockConfig(configOf(Id)) {}
ORVA_FIRMWARE_BLOCK(90F474_USER, 1)
ORVA_FIRMWARE_BLOCK(90F474_EP1K100, 2)
ORVA_FIRMWARE_BLOCK(EPCS_PALM, 3)
ORVA_FIRMWARE_BLOCK(EPCS_FINGER, 4)
ORVA_FIRMWARE_BLOCK(MB_CONF_SPI, 5)
ORVA_FIRMWARE_BLOCK(CAMERA_PLD_R7B, 6)
ORVA_FIRMWARE_BLOCK(GEOTAB_64K, 7)
ORVA_FIRMWARE_BLOCK(FPTAB_128K_of_512K, 8)
ORVA_FIRMWARE_BLOCK(CAMERA_PLD_R5A, 9)
ORVA_FIRMWARE_BLOCK(TFTDisplayImages_R5A, 10)
ORVA_FIRMWARE_BLOCK(CY7C68013_USER, 11)
ORVA_FIRMWARE_BLOCK(MB_CONF_EP3C5, 12)
ORVA_FIRMWARE_BLOCK(User_R7C, 13)
ORVA_FIRMWARE_BLOCK(FPGA_R7C, 14)
ORVA_FIRMWARE_BLOCK(TFTDisplayImages_R7C, 15)
ORVA_FIRMWARE_BLOCK(CAMERA_PLD_R7C, 16)
ORVA_FIRMWARE_BLOCK(FPGA_REVD_R7C, 17)
ORVA_FIRMWARE_BLOCK(User_R5_R7, 18)
ORVA_FIRMWARE_BLOCK(Geo_R5_R7, 19)
ORVA_FIRMWARE_BLOCK(Fpc_R5_R7, 20)
ORVA_FIRMWARE_BLOCK(Fpga_R5_R7, 21)
ORVA_FIRMWARE_BLOCK(Tft_R5_R7, 22)
ORVA_FIRMWARE_BLOCK(HALVIK_USER, 23)
ORVA_FIRMWARE_BLOCK(HALVIK_FPGA, 24)
ORVA_FIRMWARE_BLOCK(HALVIK_GEOPARAM, 25)
ORVA_FIRMWARE_BLOCK(HALVIK_TFT1, 26)
ORVA_FIRMWARE_BLOCK(HALVIK_TFT2, 27)
ORVA_FIRMWARE_BLOCK(HALVIK_OEM_FPGA, 30)
#undef ORVA_FIRMWARE_BLOCK

bool GetFirmwareBlockRecord(int32_t blockId, FirmwareBlockConfig* record) {
  // On an unknown id the caller's record is left untouched.
  if (recordOf(blockId).id == 0) return false;
  *record = configOf(blockId);
  return true;
}

}  // namespace ORVA
