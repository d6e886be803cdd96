#pragma once
// The scanner's keys and foot switch as an 8-bit key mask; PC keys can stand in for scanner keys.
#include <cstdint>
#include <map>

#include "scanner/StatusCode.h"

namespace device_io {
class Device;
}

namespace ORVA {

#pragma pack(push, 1)
struct KeyDescriptor {
  uint8_t column = 0;
  uint8_t row = 0;
  uint8_t keyBit = 0;
  char name[16] = {};
};
#pragma pack(pop)
static_assert(sizeof(KeyDescriptor) == 19, "a key descriptor is 19 bytes");

// Virtual-key code of the foot switch's stand-in.
constexpr uint8_t kVirtualKeyF24 = 0x87;
constexpr uint8_t kFootSwitchBit = 0x80;

class IUserInput {
 public:
  virtual StatusCode Enable(uint8_t mask) = 0;
  virtual StatusCode GetEnabledKeys(uint8_t* keys) = 0;
  virtual StatusCode GetKeys(uint8_t* keys) = 0;
  virtual StatusCode ReadKeys(uint8_t* keys) = 0;
  virtual StatusCode GetAvailableKeys(uint8_t* keys) = 0;
  virtual StatusCode GetKeyLayout(uint8_t* columns, uint8_t* rows) = 0;
  virtual StatusCode GetKeyInfo(uint8_t index, KeyDescriptor* descriptor) = 0;
  virtual int32_t GetType() = 0;
  // Virtual-key code -> key bits.
  virtual StatusCode SetKeyboardEmulation(const std::map<uint8_t, uint8_t>& map) = 0;
  virtual ~IUserInput() = default;
};

// User input for types 1 to 6, enabled with mask 0; null for other types or when enabling fails.
IUserInput* CreateUserInput(device_io::Device* transport, int32_t userInputType);

}  // namespace ORVA
