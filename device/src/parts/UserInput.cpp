/*
 * Reads the scanner's keys and merges them with keyboard keys that stand in for them. The type
 * fixes which key bits the hardware has and how they are laid out; Enable chooses the active ones,
 * and GetKeys and ReadKeys fetch the pressed bits in two different ways before both end in
 * combine. There a key is reported only after it has been seen up, so one already held while the
 * keys are enabled does not count as a press.
 */
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "PartCommand.h"
#include "device/IUserInput.h"
#include "platform/key_state.h"
#include "scanner/EnumNames.h"

namespace ORVA {
namespace {

constexpr uint32_t kKeyByteOffset = 0xF0;
constexpr size_t kDescriptorCount = 8;

struct KeyLayoutEntry {
  uint8_t column, row, keyBit;
  const char* name;
};

struct TypeLayout {
  uint8_t hardwareKeys;
  std::vector<KeyLayoutEntry> keys;
};

TypeLayout layoutOf(int32_t type) {
  switch (type) {
    case USER_INPUT_2_BTN:
      // The bit 0x80 in the hardware mask has no entry in the key list, so it can be enabled and
      // read but has no place in the layout.
      return {0x83, {{1, 0, 0x02, "X"}, {1, 1, 0x01, "O"}}};
    case USER_INPUT_5_BTN:
      return {
          0x9F,
          {{1, 0, 0x01, "^"}, {0, 1, 0x10, "<"}, {1, 1, 0x04, "OK"}, {2, 1, 0x02, ">"}, {1, 2, 0x08, "v"}}};
    case USER_INPUT_2_BTN_NO_FSW:
      return {0x03, {{0, 0, 0x02, "X"}, {2, 0, 0x01, "O"}}};
    case USER_INPUT_4_BTN:
      return {0x9B, {{1, 0, 0x01, "^"}, {0, 1, 0x10, "<"}, {2, 1, 0x02, ">"}, {1, 2, 0x08, "v"}}};
    default:  // foot switch and touch display: no keys of their own
      return {0x00, {}};
  }
}

class UserInput : public IUserInput {
 public:
  UserInput(device_io::Device* transport, int32_t type) : transport_(transport), type_(type) {
    TypeLayout layout = layoutOf(type);
    hardwareKeys_ = layout.hardwareKeys;
    // The foot switch bit is added for every type, so even one without hardware keys can receive
    // it from the keyboard.
    allKeys_ = static_cast<uint8_t>(hardwareKeys_ | kFootSwitchBit);
    for (size_t i = 0; i < layout.keys.size() && i < kDescriptorCount; ++i) {
      descriptors_[i].column = layout.keys[i].column;
      descriptors_[i].row = layout.keys[i].row;
      descriptors_[i].keyBit = layout.keys[i].keyBit;
      std::strncpy(descriptors_[i].name, layout.keys[i].name, sizeof descriptors_[i].name - 1);
    }
    // Until SetKeyboardEmulation replaces the map, F24 acts as the foot switch.
    emulation_[kVirtualKeyF24] = kFootSwitchBit;
  }

  StatusCode Enable(uint8_t mask) override {
    if (hardwareKeys_) {
      enabledHardware_ = static_cast<uint8_t>(mask & hardwareKeys_);
      StatusCode code =
          parts::Send(transport_, parts::Format("km %x", static_cast<unsigned>(enabledHardware_)));
      // On failure enabled_ and armed_ keep their old values, though enabledHardware_ is already
      // the new mask.
      if (code != STATUS_OK) return code;
      parts::Send(transport_, "fk");
    }
    armed_ = 0;
    enabled_ = static_cast<uint8_t>(mask & allKeys_);
    uint8_t ignored = 0;
    // Arms the keys that are up right now, so that their next press counts. A failed read is
    // ignored: nothing is armed then, and a later read does it.
    ReadKeys(&ignored);
    return STATUS_OK;
  }

  StatusCode GetEnabledKeys(uint8_t* keys) override {
    if (keys) *keys = static_cast<uint8_t>(enabled_ | enabledHardware_);
    return STATUS_OK;
  }

  StatusCode GetKeys(uint8_t* keys) override {
    uint8_t device = 0;
    if (hardwareKeys_) {
      int32_t answer = 0;
      StatusCode code = parts::Send(transport_, "fk", device_io::ANSWER_HEX16, &answer);
      if (code != STATUS_OK) return code;
      // Keys that are not enabled are masked out even if the scanner still reports them.
      device = static_cast<uint8_t>(answer & 0xFF & enabledHardware_);
    }
    return combine(device, keys);
  }

  StatusCode ReadKeys(uint8_t* keys) override {
    uint8_t device = 0;
    if (hardwareKeys_) {
      uint8_t byte = 0;
      int result = transport_ ? transport_->ReadByte(kKeyByteOffset, &byte) : -1;
      // A negative transport result is passed on as the status, and armed_ and the caller's byte
      // stay untouched.
      if (result < 0) return result;
      device = static_cast<uint8_t>(byte & enabledHardware_);
    }
    return combine(device, keys);
  }

  StatusCode GetAvailableKeys(uint8_t* keys) override {
    if (keys) *keys = static_cast<uint8_t>(allKeys_ | hardwareKeys_);
    return STATUS_OK;
  }

  StatusCode GetKeyLayout(uint8_t* columns, uint8_t* rows) override {
    uint8_t c = 0, r = 0;
    for (const auto& d : descriptors_) {
      if (!d.keyBit) continue;
      // Positions count from zero, hence the + 1: the five-button cross reaches column 2 and row 2
      // and gives 3 by 3. A type without keys gives 0 by 0.
      c = std::max<uint8_t>(c, static_cast<uint8_t>(d.column + 1));
      r = std::max<uint8_t>(r, static_cast<uint8_t>(d.row + 1));
    }
    if (columns) *columns = c;
    if (rows) *rows = r;
    return STATUS_OK;
  }

  StatusCode GetKeyInfo(uint8_t index, KeyDescriptor* descriptor) override {
    if (index >= kDescriptorCount) return ERR_INVALID_PARAM_VALUE;
    if (descriptor) *descriptor = descriptors_[index];
    return STATUS_OK;
  }

  int32_t GetType() override { return type_; }

  StatusCode SetKeyboardEmulation(const std::map<uint8_t, uint8_t>& map) override {
    for (const auto& entry : map)
      if (entry.second & ~allKeys_) return ERR_INVALID_PARAM_VALUE;
    emulation_ = map;
    return STATUS_OK;
  }

 private:
  // A key counts as pressed only once it has been seen up since the keys were enabled.
  StatusCode combine(uint8_t device, uint8_t* keys) {
    uint8_t emulated = 0;
    for (const auto& entry : emulation_)
      if (platform::GetAsyncKeyState(entry.first) & 0x8000)
        emulated = static_cast<uint8_t>(emulated | entry.second);
    emulated = static_cast<uint8_t>(emulated & enabled_);
    // Bits are only added here; Enable alone clears them. With 0x03 enabled and 0x01 held from the
    // start, armed_ becomes 0x02 and 0 is reported; once 0x01 is seen up armed_ is 0x03, and the
    // next press gives 0x01.
    armed_ = static_cast<uint8_t>(armed_ | ((enabled_ | enabledHardware_) & ~device & ~emulated));
    if (keys) *keys = static_cast<uint8_t>((device | emulated) & armed_);
    return STATUS_OK;
  }

  device_io::Device* transport_;
  int32_t type_;
  uint8_t hardwareKeys_ = 0;
  uint8_t allKeys_ = 0;
  uint8_t enabledHardware_ = 0;
  uint8_t enabled_ = 0;
  uint8_t armed_ = 0;
  KeyDescriptor descriptors_[kDescriptorCount];
  std::map<uint8_t, uint8_t> emulation_;
};

}  // namespace

IUserInput* CreateUserInput(device_io::Device* transport, int32_t userInputType) {
  if (userInputType < USER_INPUT_2_BTN || userInputType > USER_INPUT_TOUCH_DISPLAY) return nullptr;
  auto input = std::make_unique<UserInput>(transport, userInputType);
  // Starts with all keys disabled. For types with hardware keys this also sends a first command,
  // so a scanner that does not answer yields no object.
  if (input->Enable(0) < 0) return nullptr;
  return input.release();
}

}  // namespace ORVA
