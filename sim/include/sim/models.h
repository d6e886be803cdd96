#pragma once
// The scanner models the simulator can plug: name (the device-type name), USB product id,
// the firmware version text "v" answers, the product string and the frame geometry.
#include <cstdint>
#include <string>
#include <vector>

#include "sim/frame_source.h"

namespace sim {

constexpr uint16_t kVendorId = 0x7A2E;
constexpr uint16_t kProductIdUsb = 0x0103;    // the first USB family
constexpr uint16_t kProductIdUsbUs = 0x0105;  // the second USB family (0x0106 too)

struct Model {
  std::string name;         // "HALVIK_12"
  uint16_t productId;       // the plug command may give another (the second family)
  std::string version;      // answer of "v": "V130.62"
  std::string productName;  // product string descriptor
  Geometry geometry;
};

// Case-insensitive lookup; nullptr for an unknown name.
const Model* FindModel(const std::string& name);
const std::vector<Model>& Models();

}  // namespace sim
