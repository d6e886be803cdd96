/*
 * Answers questions about the connected scanner from values kept since the last Configure(), so
 * the getters send no commands. Callers see the IConfigTable interface; ConfigTable adds the
 * loading side, where Configure() clears the old model data, asks the scanner what it is and fills
 * the fields from one ModelSpec row through build() and buildFromSpec(). The part and option
 * setters change only this cached state and refuse while it is locked. Edited device options reach
 * the scanner's memory only when _SaveDeviceOptions() is called.
 */
#pragma once
// The compiled-in description of the connected scanner model, chosen from its firmware version:
// its parts, programmable firmware blocks, stored device options and a few model facts.
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "foundation/TraceChannel.h"
#include "scanner/ChannelMemoryGeometry.h"
#include "scanner/DeviceOptionList.h"
#include "scanner/FirmwareBlockConfig.h"
#include "scanner/Fram.h"
#include "scanner/StatusCode.h"

namespace device_io {
class Device;
}

namespace ORVA {

// delayMs is in milliseconds; the one command buildFromSpec() adds, "res", carries 1000.
struct ResetCommand {
  std::string command;
  int32_t delayMs = 0;
};

struct PartSize {
  int32_t width = 0;
  int32_t height = 0;
};

// The model rows give these as plain numbers, so the values must not be renumbered: the 2 in the
// row of type 7 selects RESET_BY_COMMANDS, the only method for which GetResetCommands() succeeds.
enum ResetMethod : int32_t { RESET_BY_OPERATION_MODE = 0, RESET_BY_POWER_STATE = 1, RESET_BY_COMMANDS = 2 };

class IConfigTable {
 public:
  // The part setters return false and change nothing while the table is locked or when the type
  // reaches the part's limit. Here an index above 1 is refused as well.
  virtual bool SetChannelType(uint32_t index, int32_t type) = 0;
  virtual bool SetBeeperType(int32_t type) = 0;
  virtual bool SetSignalLEDType(int32_t type) = 0;
  virtual bool SetDisplayType(int32_t type) = 0;
  virtual bool SetUserInputType(int32_t type) = 0;
  virtual bool SetEventCounterType(int32_t type) = 0;
  virtual int32_t GetDeviceType() = 0;
  virtual std::string GetProductName() = 0;
  // An index above 1 gives 0, the same answer as a channel that is not present.
  virtual int32_t GetChannelType(uint32_t index) = 0;
  virtual int32_t GetBeeperType() = 0;
  virtual int32_t GetUserInputType() = 0;
  virtual int32_t GetSignalLEDType() = 0;
  virtual int32_t GetDisplayType() = 0;
  virtual int32_t GetEventCounterType() = 0;
  virtual int16_t GetChannelCount() = 0;
  virtual std::string GetCertification() = 0;
  virtual bool IsLocked() = 0;
  virtual bool IsBootMode() = 0;
  virtual StatusCode SetDeviceOption(uint8_t type, uint8_t value) = 0;
  virtual StatusCode GetDeviceOption(uint8_t type, uint8_t* value) = 0;
  virtual StatusCode RemoveDeviceOption(uint8_t type) = 0;
  virtual StatusCode ClearDeviceOptions() = 0;
  virtual bool IsDeviceOptionTypeAllowed(uint8_t type) = 0;
  virtual int32_t GetActiveAreaParameterGranularity() = 0;
  // Points into the table itself, so it is valid only as long as the table lives. Both sides are 0
  // unless the model sets them, as types 22 and 26 do with 800 by 480.
  virtual const PartSize* GetBitmapDisplaySize() = 0;
  virtual uint8_t GetBitmapDisplayConfigValue() = 0;
  virtual const PartSize* GetTouchPadSize() = 0;
  virtual uint8_t GetTouchPadConfigValue() = 0;
  virtual int32_t GetResetMethod() = 0;
  // Null for models without a pad record. The table owns the object and destroys it on the next
  // Configure(), so callers must not keep the pointer across that call.
  virtual IFram* GetFram() = 0;
  virtual ~IConfigTable() = default;
  virtual StatusCode GetResetCommands(std::list<ResetCommand>& commands) = 0;
};

class ConfigTable : public IConfigTable {
 public:
  explicit ConfigTable(device_io::Device* command);
  ~ConfigTable() override;

  bool SetChannelType(uint32_t index, int32_t type) override;
  bool SetBeeperType(int32_t type) override;
  bool SetSignalLEDType(int32_t type) override;
  bool SetDisplayType(int32_t type) override;
  bool SetUserInputType(int32_t type) override;
  bool SetEventCounterType(int32_t type) override;
  int32_t GetDeviceType() override { return deviceType_; }
  std::string GetProductName() override { return productName_; }
  int32_t GetChannelType(uint32_t index) override { return index < 2 ? partTypes_[index] : 0; }
  int32_t GetBeeperType() override { return partTypes_[kBeeper]; }
  int32_t GetUserInputType() override { return partTypes_[kUserInput]; }
  int32_t GetSignalLEDType() override { return partTypes_[kSignalLED]; }
  int32_t GetDisplayType() override { return partTypes_[kDisplay]; }
  int32_t GetEventCounterType() override { return partTypes_[kEventCounter]; }
  int16_t GetChannelCount() override;
  std::string GetCertification() override { return certification_; }
  bool IsLocked() override { return !editable_; }
  bool IsBootMode() override { return bootMode_; }
  StatusCode SetDeviceOption(uint8_t type, uint8_t value) override;
  StatusCode GetDeviceOption(uint8_t type, uint8_t* value) override;
  StatusCode RemoveDeviceOption(uint8_t type) override;
  StatusCode ClearDeviceOptions() override;
  bool IsDeviceOptionTypeAllowed(uint8_t type) override;
  int32_t GetActiveAreaParameterGranularity() override { return activeAreaParameterGranularity_; }
  const PartSize* GetBitmapDisplaySize() override { return &bitmapDisplaySize_; }
  uint8_t GetBitmapDisplayConfigValue() override { return bitmapDisplayConfigValue_; }
  const PartSize* GetTouchPadSize() override { return &touchPadSize_; }
  uint8_t GetTouchPadConfigValue() override { return touchPadConfigValue_; }
  int32_t GetResetMethod() override { return resetMethod_; }
  IFram* GetFram() override { return fram_.get(); }
  StatusCode GetResetCommands(std::list<ResetCommand>& commands) override;

  // Rebuilds the whole description from the scanner's answers (cleared without a command object).
  void Configure(device_io::Device* command);
  // Hands out a copy: the caller's former contents are replaced, and later changes to it do not
  // reach the table.
  void GetFirmwareBlocks(std::vector<FirmwareBlockConfig>& blocks) const { blocks = firmwareBlocks_; }
  int32_t GetWriteCommandStyle() const { return writeCommandStyle_; }
  int32_t GetRequiredFirmwareMinorVersion() const { return requiredFirmwareMinorVersion_; }
  int32_t GetFirmwareMinorVersion() const { return firmwareMinorVersion_; }
  int32_t GetFirmwareMajorVersion() const { return firmwareMajorVersion_; }
  const std::string& GetSerialNumber() const { return serialNumber_; }
  // The lock also blocks loading and saving the options, not just the setters. Configure() lifts
  // it as soon as the scanner has answered "v".
  void SetLocked(bool locked) { editable_ = !locked; }
  StatusCode _LoadDeviceOptions(device_io::Device* command);
  StatusCode _SaveDeviceOptions(device_io::Device* command);
  void _Clear();

  // One model's description (the model table is in the source).
  struct ModelSpec;

 private:
  // Indexes partTypes_. GetChannelType() uses the channel number directly and SetChannelType()
  // adds it to kChannel0, so the two channels must stay first and side by side. kPartCount sizes
  // the array and must stay last.
  enum PartIndex {
    kChannel0 = 0,
    kChannel1,
    kBeeper,
    kUserInput,
    kSignalLED,
    kDisplay,
    kEventCounter,
    kPartCount
  };
  bool optionMemoryUsable() const;
  bool setPart(PartIndex part, int32_t type, int32_t limit);
  void build(device_io::Device* command, const std::string& version);
  void buildFromSpec(device_io::Device* command, const ModelSpec& spec, const std::string& version);
  void applyPadReplacementDefault();
  StatusCode transferOptions(device_io::Device* command, bool save);

  int32_t deviceType_ = 0;
  std::string productName_;
  TraceChannel trace_;
  std::string serialNumber_;
  int32_t partTypes_[kPartCount] = {};
  bool editable_ = true;
  bool bootMode_ = false;
  // Stays -1 for models whose row names no minor version.
  int32_t requiredFirmwareMinorVersion_ = -1;
  int32_t firmwareMajorVersion_ = 0;
  int32_t firmwareMinorVersion_ = 0;
  std::string certification_;
  int32_t resetMethod_ = 0;
  // Set to 1 for types 22, 24, 25 and 26, otherwise 0.
  int32_t writeCommandStyle_ = 0;
  std::list<ResetCommand> resetCommands_;
  int32_t activeAreaParameterGranularity_ = 1;
  PartSize bitmapDisplaySize_;
  uint8_t bitmapDisplayConfigValue_ = 0;
  PartSize touchPadSize_;
  uint8_t touchPadConfigValue_ = 0;
  std::vector<FirmwareBlockConfig> firmwareBlocks_;
  DeviceOptionList deviceOptions_;
  std::vector<uint8_t> allowedOptionTypes_;
  // A layout whose unitCount times unitBytes is 0 means there is no option memory; reading,
  // changing and transferring options then give ERR_NOT_SUPPORTED.
  ChannelMemoryGeometry optionMemoryGeometry_;
  std::unique_ptr<IFram> fram_;
};

}  // namespace ORVA
