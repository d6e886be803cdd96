/*
 * Builds the whole scanner description from a few text commands and a table of models. Configure()
 * clears the old data, reads version, mode, product and serial number, and build() looks up the
 * row of the device type. buildFromSpec() sets the option memory layout and allowed types, loads
 * the stored options, then copies the row's parts, reset data and firmware blocks, with exceptions
 * for single models. The setters work on that state while editable_ is true, and transferOptions()
 * moves the option list between it and the scanner.
 */
#include "scanner/ConfigTable.h"

#include <algorithm>
#include <cstring>

#include "device_io/Device.h"
#include "foundation/CInitTTrace.h"
#include "foundation/FunctionTrace.h"
#include "scanner/AccessLevel.h"
#include "scanner/ChannelMemory.h"
#include "scanner/ChannelMemoryIO_LegacyFirmware.h"
#include "scanner/EnumNames.h"
#include "scanner/ProductIdentification.h"

namespace ORVA {
namespace {

constexpr const char* kAppendixF = "FBI Appendix-F";
// Loading and saving must use the same tag; with another value, options already stored in a
// scanner would no longer be looked up under theirs.
constexpr uint8_t kOptionBlockTag = 2;

struct OptionMemory {
  int32_t start, unitCount, unitBytes, transferSize;
};
// Unit count times unit bytes is the size: 64 * 4 = 256 bytes here, 128 * 4 = 512 for kMemory128
// and 64 * 1 = 64 for kMemoryQuorl.
constexpr OptionMemory kMemory64{64, 64, 4, 4};
constexpr OptionMemory kMemory128{128, 128, 4, 4};
constexpr OptionMemory kMemoryQuorl{512, 64, 1, 1};

// Sends a command with a text answer of at most 256 bytes.
StatusCode textCommand(device_io::Device* command, const char* text, std::string* answer, bool withStatus) {
  // One byte more than the longest answer, and zeroed, so that the text is terminated.
  char buffer[257] = {};
  uint8_t status = 0;
  // Without the status byte only a failed exchange counts as an error; with it, a command the
  // scanner rejects fails too.
  int result = command->ExecuteCmd(text, withStatus ? &status : nullptr, device_io::ANSWER_TEXT, buffer);
  StatusCode code = withStatus ? StatusFromCommFlag(result, &status) : StatusFromComm(result);
  if (code >= 0) answer->assign(buffer);
  return code;
}

}  // namespace

// What a builder sets; the special cases of some models are in build().
struct ConfigTable::ModelSpec {
  // A type may stand in one row only: build() does not stop at the first match, so a later row
  // would win.
  std::vector<int32_t> types;  // device types served
  int32_t channel0, channel1, beeper, userInput, signalLED, display, eventCounter;
  int32_t requiredMinor;
  std::vector<uint8_t> options;
  OptionMemory memory;
  std::vector<int32_t> blocks;
  // Null in the row of types 6 and 12, whose text buildFromSpec() chooses itself; a null pointer
  // must not be assigned to a std::string.
  const char* certification;
  // With -1 the value that _Clear() set stays: 0 here, and 1 for the granularity.
  int32_t resetMethod;  // -1: none set
  int32_t granularity;  // -1: none set
};

namespace {

// The rows follow the member order of ModelSpec. The row of type 2, for example, reads: first
// channel type 3, no second channel, beeper, input and LED type 1, no display, event counter 1,
// required minor version 24, options 1, 2 and 4, 256 bytes of option memory, blocks 1, 6 and 5.
// The table is built on the first call and then stays constant, so build() may keep a pointer to a
// row.
const std::vector<ConfigTable::ModelSpec>& modelSpecs() {
  static const std::vector<ConfigTable::ModelSpec> specs = {
      {{1}, 1, 4, 1, 1, 1, 0, 1, 45, {1, 2, 4}, kMemory128, {1, 2, 4, 3}, kAppendixF, -1, -1},
      {{2}, 3, 0, 1, 1, 1, 0, 1, 24, {1, 2, 4}, kMemory64, {1, 6, 5}, kAppendixF, -1, -1},
      {{3},
       5,
       0,
       1,
       4,
       2,
       0,
       1,
       -1,
       {1, 2, 4, 6, 9},
       kMemory64,
       {1, 5, 7, 8},
       "FBI Appendix-F, BSI TR-03104",
       -1,
       -1},
      {{4}, 5, 0, 1, 4, 2, 0, 1, 58, {1, 2, 4, 6, 9}, kMemory64, {1, 5, 7, 8}, kAppendixF, -1, -1},
      {{5}, 6, 0, 1, 3, 3, 1, 1, 53, {1, 2, 4}, kMemory64, {1, 5, 9, 10}, kAppendixF, -1, -1},
      {{6, 12}, 7, 0, 0, 4, 0, 0, 0, -1, {1, 2, 4, 7, 8, 9}, kMemoryQuorl, {}, nullptr, -1, -1},
      {{7}, 8, 0, 0, 4, 2, 0, 1, 37, {1, 2, 4, 9}, kMemory64, {11, 12}, kAppendixF, 2, -1},
      {{8}, 9, 0, 0, 4, 2, 0, 1, 37, {1, 2, 4, 6, 9}, kMemory64, {11, 12}, kAppendixF, 2, -1},
      {{13}, 5, 0, 1, 3, 2, 0, 1, 54, {1, 2, 4, 6, 9}, kMemory64, {1, 5, 7, 8}, kAppendixF, -1, -1},
      {{14}, 11, 0, 1, 4, 2, 0, 1, 37, {1, 2, 4, 9}, kMemory64, {11, 12}, kAppendixF, 2, -1},
      {{15}, 12, 0, 1, 4, 2, 0, 1, 37, {1, 2, 4, 9}, kMemory64, {11, 12}, kAppendixF, 2, -1},
      {{16, 19, 20}, 13, 0, 4, 3, 4, 2, 1, 84, {1, 2}, kMemory64, {13, 15, 16}, kAppendixF, 0, 4},
      {{17}, 14, 0, 1, 4, 2, 0, 1, 37, {1, 2, 4}, kMemory64, {11, 12}, kAppendixF, 2, -1},
      {{18}, 15, 0, 1, 4, 2, 0, 1, 40, {1, 2, 4}, kMemory64, {11, 12}, kAppendixF, 2, -1},
      {{21}, 17, 0, 3, 5, 0, 0, 1, 53, {1, 2, 4}, kMemory64, {1, 5, 9}, "n/a", -1, -1},
      {{22, 26}, 21, 19, 5, 6, 0, 3, 1, 62, {2, 9, 11}, kMemory64, {23, 24, 25, 26, 27}, kAppendixF, -1, -1},
      {{24}, 21, 0, 5, 4, 0, 0, 1, 58, {2, 9, 11}, kMemory64, {23, 30, 25}, kAppendixF, -1, -1},
      {{25}, 21, 0, 5, 4, 5, 0, 1, 25, {2, 9, 11}, kMemory64, {23, 30, 25}, kAppendixF, -1, -1},
      {{27}, 23, 0, 4, 3, 4, 2, 1, 14, {1, 2}, kMemory64, {18, 21, 20, 19, 22}, kAppendixF, 1, 4},
  };
  return specs;
}

}  // namespace

ConfigTable::ConfigTable(device_io::Device* command) {
  optionMemoryGeometry_.statusPolls = 10;
  Configure(command);
}

ConfigTable::~ConfigTable() = default;

// Leaves product name, serial number, lock and boot flag alone. For a scanner without a model row,
// the name found by IdentifyProduct() therefore survives the clearing in build().
void ConfigTable::_Clear() {
  deviceType_ = 0;
  std::fill(std::begin(partTypes_), std::end(partTypes_), 0);
  requiredFirmwareMinorVersion_ = -1;
  firmwareMajorVersion_ = 0;
  firmwareMinorVersion_ = 0;
  certification_ = "uncertified";
  resetMethod_ = 0;
  writeCommandStyle_ = 0;
  activeAreaParameterGranularity_ = 1;
  firmwareBlocks_.clear();
  // The new geometry replaces statusPolls too, so it has to be set again afterwards.
  optionMemoryGeometry_ = ChannelMemoryGeometry();
  optionMemoryGeometry_.statusPolls = 10;
  deviceOptions_.Clear();
  allowedOptionTypes_.clear();
  resetCommands_.clear();
  fram_.reset();
}

void ConfigTable::Configure(device_io::Device* command) {
  _Clear();
  if (!command) return;
  std::string version;
  if (textCommand(command, "v", &version, false) < 0) return;
  version = version.substr(0, 63);
  // Must precede build(): loading options and setting their defaults are refused while the table
  // is locked.
  editable_ = true;
  int32_t mode = OPERATION_MODE_NORMAL;
  // The flag changes only when the query succeeds.
  if (QueryOperationMode(command, &mode) == STATUS_OK) bootMode_ = mode == OPERATION_MODE_BOOT;
  FirmwareVersionNumbers numbers = ParseFirmwareVersionNumbers(version);
  firmwareMajorVersion_ = numbers.major;
  firmwareMinorVersion_ = numbers.minor;
  // The result is not needed: on failure or without a match the type is 0, which has no model row,
  // and build() clears the table.
  IdentifyProduct(command, &deviceType_, &productName_);
  std::string serial;
  // A missing serial number does not stop the configuration; the text is just empty. It is read
  // before the trace is opened because the first trace entry prints it.
  serialNumber_ = textCommand(command, "sn", &serial, true) < 0 ? std::string() : serial;

  trace_.Close();
  CInitTTrace(trace_, "ORVA_Config", "", "", 0);
  FunctionTrace ft(&trace_, TRACE_INTERNAL, "Configure", "%s", serialNumber_.c_str());
  ft.Printf(TRACE_DETAIL, "ProductName= %s", productName_.c_str());
  build(command, version);
}

void ConfigTable::build(device_io::Device* command, const std::string& version) {
  const ModelSpec* spec = nullptr;
  for (const auto& s : modelSpecs())
    if (std::find(s.types.begin(), s.types.end(), deviceType_) != s.types.end()) spec = &s;
  if (!spec) {
    _Clear();
    return;
  }
  buildFromSpec(command, *spec, version);
}

void ConfigTable::buildFromSpec(device_io::Device* command, const ModelSpec& spec,
                                const std::string& version) {
  // A copy, because _Clear() in the boot branch sets deviceType_ to 0 while later steps still
  // choose by model.
  const int32_t type = deviceType_;
  const bool halvikStyle = type == 22 || type == 24 || type == 25 || type == 26;
  if (halvikStyle) writeCommandStyle_ = 1;
  // Allowed types and memory layout come before the load and the defaults: the transfer needs the
  // layout, and SetDeviceOption() checks both.
  allowedOptionTypes_.insert(allowedOptionTypes_.end(), spec.options.begin(), spec.options.end());
  optionMemoryGeometry_.start = spec.memory.start;
  optionMemoryGeometry_.unitCount = spec.memory.unitCount;
  optionMemoryGeometry_.unitBytes = spec.memory.unitBytes;
  optionMemoryGeometry_.transferSize = spec.memory.transferSize;
  // The result is dropped, so a scanner whose options cannot be read is still configured.
  _LoadDeviceOptions(command);

  // Supplies the surface only when none is stored. The default goes into the cached list and is
  // not written to the scanner here.
  if (type == 6 || type == 12) {
    uint8_t surface = 0;
    if (GetDeviceOption(DEVICE_OPTION_SCANNER_SURFACE, &surface) != STATUS_OK)
      SetDeviceOption(DEVICE_OPTION_SCANNER_SURFACE, SCANNER_SURFACE_SILICONE_PAD);
  }

  // In boot mode no parts are reported. Types 1 and 2 stay identified, the others lose type,
  // options and layout. The steps after this branch still run, so the row's firmware blocks are
  // listed in boot mode too.
  if (bootMode_) {
    if (type == 1 || type == 2)
      requiredFirmwareMinorVersion_ = 17;
    else
      _Clear();
  } else {
    partTypes_[kChannel0] = spec.channel0;
    partTypes_[kChannel1] = spec.channel1;
    partTypes_[kBeeper] = spec.beeper;
    partTypes_[kUserInput] = spec.userInput;
    partTypes_[kSignalLED] = spec.signalLED;
    partTypes_[kDisplay] = spec.display;
    partTypes_[kEventCounter] = spec.eventCounter;
    requiredFirmwareMinorVersion_ = spec.requiredMinor;
    if (type == 1) {
      // The second channel and the input parts depend on the firmware variant.
      std::string v;
      // A version beginning "V85." gives second channel type 2; another version or a failed
      // command gives 4.
      bool v85 = textCommand(command, "v", &v, false) >= 0 && v.compare(0, 4, "V85.") == 0;
      partTypes_[kChannel1] = v85 ? 2 : 4;
      int32_t ini = 0;
      // Bit 2 of the answer selects the other input variant: 0x5 has it set, so the input type
      // becomes 2 and the LED is dropped. A failed command keeps the row's values.
      if (command->ExecuteCmd("ini1", nullptr, device_io::ANSWER_HEX32, &ini) == 0 && (ini & 0x4)) {
        partTypes_[kUserInput] = 2;
        partTypes_[kSignalLED] = 0;
      }
    } else if (type == 5) {
      // Depends on the minor version: 44 gives type 1, 45 gives type 3.
      partTypes_[kBeeper] = firmwareMinorVersion_ >= 45 ? 3 : 1;
    } else if (type == 20) {
      partTypes_[kChannel0] = 16;
    } else if (type == 22 || type == 26) {
      bitmapDisplaySize_ = {800, 480};
      touchPadSize_ = {800, 480};
    }
  }

  if (spec.granularity >= 0) activeAreaParameterGranularity_ = spec.granularity;
  if (spec.resetMethod >= 0) resetMethod_ = spec.resetMethod;
  if (spec.resetMethod == RESET_BY_COMMANDS) resetCommands_.push_back({"res", 1000});

  if (type == 6 || type == 12)
    certification_ = deviceType_ == 12 ? kAppendixF : "uncertified";
  else
    certification_ = spec.certification;

  std::vector<int32_t> blocks = spec.blocks;
  // These three types share a row but differ in one block: type 19 ends with 13, 15, 16 and 17.
  if (type == 16 || type == 19 || type == 20) blocks.push_back(deviceType_ == 16 ? 14 : 17);
  firmwareBlocks_.clear();
  for (int32_t id : blocks) {
    // Only a placeholder for the lookup to fill. Ids without a record are left out of the list.
    FirmwareBlockConfig record(0, 0, 0, 0, 0, 0, 0, 0);
    if (GetFirmwareBlockRecord(id, &record)) firmwareBlocks_.push_back(record);
  }

  if (halvikStyle) applyPadReplacementDefault();
  if (type == 26) {
    certification_ = kAppendixF;
    fram_ = std::make_unique<Fram>(command);
  } else if (type == 25) {
    fram_ = std::make_unique<Fram>(command);
  } else if (type == 24) {
    // Type 24 may lack the pad record, so a trial read decides whether GetFram() gives an object
    // or null.
    std::string answer;
    if (textCommand(command, "spr 0", &answer, true) == STATUS_OK) fram_ = std::make_unique<Fram>(command);
  }
}

// Keeps a stored value of exactly 1; a missing option or another value becomes 2.
void ConfigTable::applyPadReplacementDefault() {
  uint8_t value = 0;
  if (GetDeviceOption(DEVICE_OPTION_SCANNER_PAD_REPLACEMENT, &value) != STATUS_OK || value != 1)
    SetDeviceOption(DEVICE_OPTION_SCANNER_PAD_REPLACEMENT, 2);
}

bool ConfigTable::optionMemoryUsable() const {
  return optionMemoryGeometry_.unitCount * optionMemoryGeometry_.unitBytes != 0;
}

// The limit is exclusive. buildFromSpec() writes partTypes_ directly and does not pass through
// this check.
bool ConfigTable::setPart(PartIndex part, int32_t type, int32_t limit) {
  if (!editable_ || type >= limit) return false;
  partTypes_[part] = type;
  return true;
}

bool ConfigTable::SetChannelType(uint32_t index, int32_t type) {
  if (index >= 2) return false;
  // The limits in these setters lie one above the highest type used in the model table (23 for
  // channels), so a new higher type in a row needs a higher limit here.
  return setPart(static_cast<PartIndex>(kChannel0 + index), type, 24);
}
bool ConfigTable::SetBeeperType(int32_t type) {
  return setPart(kBeeper, type, 6);
}
bool ConfigTable::SetSignalLEDType(int32_t type) {
  return setPart(kSignalLED, type, 6);
}
bool ConfigTable::SetDisplayType(int32_t type) {
  return setPart(kDisplay, type, 4);
}
bool ConfigTable::SetUserInputType(int32_t type) {
  return setPart(kUserInput, type, 7);
}
bool ConfigTable::SetEventCounterType(int32_t type) {
  return setPart(kEventCounter, type, 2);
}

int16_t ConfigTable::GetChannelCount() {
  return static_cast<int16_t>((partTypes_[kChannel0] != 0) + (partTypes_[kChannel1] != 0));
}

bool ConfigTable::IsDeviceOptionTypeAllowed(uint8_t type) {
  return std::find(allowedOptionTypes_.begin(), allowedOptionTypes_.end(), type) != allowedOptionTypes_.end();
}

StatusCode ConfigTable::SetDeviceOption(uint8_t type, uint8_t value) {
  // Lock and missing memory are tested before the type, so a locked table gives ERR_NOT_SUPPORTED
  // even for a type the model does not allow.
  if (!editable_ || !optionMemoryUsable()) return ERR_NOT_SUPPORTED;
  if (!IsDeviceOptionTypeAllowed(type)) return ERR_INVALID_PARAM_VALUE;
  return deviceOptions_.Set(type, value);
}

StatusCode ConfigTable::GetDeviceOption(uint8_t type, uint8_t* value) {
  // Reading works on a locked table as well.
  if (!optionMemoryUsable()) return ERR_NOT_SUPPORTED;
  return deviceOptions_.Find(type, value);
}

StatusCode ConfigTable::RemoveDeviceOption(uint8_t type) {
  if (!editable_ || !optionMemoryUsable()) return ERR_NOT_SUPPORTED;
  // The allowed types are not consulted, so a stored option the model does not list can still be
  // removed.
  return deviceOptions_.Remove(type);
}

StatusCode ConfigTable::ClearDeviceOptions() {
  if (!editable_ || !optionMemoryUsable()) return ERR_NOT_SUPPORTED;
  return deviceOptions_.Clear();
}

StatusCode ConfigTable::GetResetCommands(std::list<ResetCommand>& commands) {
  // For the other methods the caller's list is left untouched.
  if (resetMethod_ != RESET_BY_COMMANDS) return ERR_NOT_SUPPORTED;
  commands = resetCommands_;
  return STATUS_OK;
}

StatusCode ConfigTable::transferOptions(device_io::Device* command, bool save) {
  if (!editable_ || !optionMemoryUsable()) return ERR_NOT_SUPPORTED;
  // Options go through the word-by-word transport on every model, with the most significant byte
  // first.
  auto* io = new (std::nothrow)
      ChannelMemoryIO_LegacyFirmware(command, optionMemoryGeometry_, &trace_, serialNumber_, true);
  if (!io) return ERR_MEM_ALLOC;
  std::unique_ptr<ChannelMemory> memory(new (std::nothrow) ChannelMemory(
      io, MEMORY_BLOCK_DEVICE_OPTIONS, MEMORY_FORMAT_TAGGED, &trace_, serialNumber_));
  // A null here means the ChannelMemory constructor did not run, so io still belongs to this
  // function. After success it must not be deleted here.
  if (!memory) {
    delete io;
    return ERR_MEM_ALLOC;
  }
  StatusCode code = save ? deviceOptions_.SaveToMemory(memory.get(), kOptionBlockTag)
                         : deviceOptions_.LoadFromMemory(memory.get(), kOptionBlockTag);
  if (code == STATUS_OK) deviceOptions_.Dump(&trace_);
  return code;
}

StatusCode ConfigTable::_LoadDeviceOptions(device_io::Device* command) {
  return transferOptions(command, false);
}
StatusCode ConfigTable::_SaveDeviceOptions(device_io::Device* command) {
  return transferOptions(command, true);
}

}  // namespace ORVA
