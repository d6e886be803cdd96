/*
 * Carries the fixed programming data of one flash block as a plain value that is filled at
 * construction and read through getters. GetFirmwareBlockRecord() fills a record the caller
 * provides, and ConfigTable collects such records in a list for the connected model. The named
 * subclasses differ only in the numbers they pass to the base.
 */
#pragma once
// Where a programmable firmware block lies in the scanner's flash and how it is programmed.
#include <cstdint>
#include <vector>

namespace ORVA {

// Starts at 1, so an all-zero record holds no valid verify mode, while a program mode of 0 does
// mean PROGRAM_IN_BOOT.
enum FirmwareVerifyMode : int32_t { VERIFY_READ_BACK = 1, VERIFY_CHECK_COMMAND = 2 };
enum FirmwareProgramMode : int32_t { PROGRAM_IN_BOOT = 0, PROGRAM_IN_NORMAL = 1, PROGRAM_IN_ANY = 2 };

// Stored by value in ConfigTable's vector, which would cut a subclass object down to this base.
// Nothing is lost as long as the subclasses add no data of their own.
class FirmwareBlockConfig {
 public:
  // All eight arguments have the same type and none is checked, so two swapped values compile
  // without a warning.
  FirmwareBlockConfig(int32_t blockId, int32_t flashAddress, int32_t size, int32_t erase, int32_t timeoutMs,
                      int32_t eraseChunkSize, int32_t verifyMode, int32_t programMode)
      : blockId_(blockId),
        flashAddress_(flashAddress),
        size_(size),
        erase_(erase),
        timeoutMs_(timeoutMs),
        eraseChunkSize_(eraseChunkSize),
        verifyMode_(verifyMode),
        programMode_(programMode) {}
  FirmwareBlockConfig(const FirmwareBlockConfig&) = default;
  // Assignment is the only way to change a finished record. There is no default constructor, so a
  // caller first builds a placeholder, as ConfigTable does with eight zeros, and has it
  // overwritten.
  FirmwareBlockConfig& operator=(const FirmwareBlockConfig&) = default;
  virtual ~FirmwareBlockConfig() = default;

  int32_t GetBlockId() const { return blockId_; }
  int32_t GetFlashAddress() const { return flashAddress_; }
  int32_t GetSize() const { return size_; }
  int32_t GetErase() const { return erase_; }
  int32_t GetTimeoutMs() const { return timeoutMs_; }
  int32_t GetEraseChunkSize() const { return eraseChunkSize_; }
  int32_t GetVerifyMode() const { return verifyMode_; }
  int32_t GetProgramMode() const { return programMode_; }
  bool HasBlockId(int32_t id) const { return id == blockId_; }

 private:
  int32_t blockId_;
  int32_t flashAddress_;
  int32_t size_;
  int32_t erase_;
  int32_t timeoutMs_;
  int32_t eraseChunkSize_;
  int32_t verifyMode_;
  int32_t programMode_;
};

// One class per block id; each only fixes the identity and the record.
#define ORVA_FIRMWARE_BLOCK(Name)                                 \
  class FirmwareBlockConfig_##Name : public FirmwareBlockConfig { \
   public:                                                        \
    FirmwareBlockConfig_##Name();                                 \
  };
// A name may begin with a digit because the macro joins it to the FirmwareBlockConfig_ prefix
// before it becomes an identifier.
ORVA_FIRMWARE_BLOCK(90F474_USER)
ORVA_FIRMWARE_BLOCK(90F474_EP1K100)
ORVA_FIRMWARE_BLOCK(EPCS_PALM)
ORVA_FIRMWARE_BLOCK(EPCS_FINGER)
ORVA_FIRMWARE_BLOCK(MB_CONF_SPI)
ORVA_FIRMWARE_BLOCK(CAMERA_PLD_R7B)
ORVA_FIRMWARE_BLOCK(GEOTAB_64K)
ORVA_FIRMWARE_BLOCK(FPTAB_128K_of_512K)
ORVA_FIRMWARE_BLOCK(CAMERA_PLD_R5A)
ORVA_FIRMWARE_BLOCK(TFTDisplayImages_R5A)
ORVA_FIRMWARE_BLOCK(CY7C68013_USER)
ORVA_FIRMWARE_BLOCK(MB_CONF_EP3C5)
ORVA_FIRMWARE_BLOCK(User_R7C)
ORVA_FIRMWARE_BLOCK(FPGA_R7C)
ORVA_FIRMWARE_BLOCK(TFTDisplayImages_R7C)
ORVA_FIRMWARE_BLOCK(CAMERA_PLD_R7C)
ORVA_FIRMWARE_BLOCK(FPGA_REVD_R7C)
ORVA_FIRMWARE_BLOCK(User_R5_R7)
ORVA_FIRMWARE_BLOCK(Geo_R5_R7)
ORVA_FIRMWARE_BLOCK(Fpc_R5_R7)
ORVA_FIRMWARE_BLOCK(Fpga_R5_R7)
ORVA_FIRMWARE_BLOCK(Tft_R5_R7)
ORVA_FIRMWARE_BLOCK(HALVIK_USER)
ORVA_FIRMWARE_BLOCK(HALVIK_FPGA)
ORVA_FIRMWARE_BLOCK(HALVIK_GEOPARAM)
ORVA_FIRMWARE_BLOCK(HALVIK_TFT1)
ORVA_FIRMWARE_BLOCK(HALVIK_TFT2)
ORVA_FIRMWARE_BLOCK(HALVIK_OEM_FPGA)
#undef ORVA_FIRMWARE_BLOCK

// The record of a block id (ids 28 and 29 and unknown ids have none: false).
bool GetFirmwareBlockRecord(int32_t blockId, FirmwareBlockConfig* record);

}  // namespace ORVA
