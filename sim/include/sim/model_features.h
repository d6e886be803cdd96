#pragma once
// What the firmware of a model offers beyond the identity commands: power on-value, the "!"
// style of writers, FRAM, display, revision, and the boot firmware's version text.
#include <cstdint>
#include <string>

#include "sim/models.h"

namespace sim {

struct ModelFeatures {
  uint32_t powerOnValue = 0x100;  // what "pow" answers while on
  bool bangWriters = false;       // serial and dates written as "!sn", "!mda", "!sda"
  bool fram = false;              // "spr"/"spw" registers
  bool display = false;           // "tft12" answers a display version
  bool bitmapDisplay = false;     // the 800 x 480 colour display, fed on bulk OUT as stream 3
  std::string revision = "A";     // "rev"
};

ModelFeatures FeaturesOf(const Model& model);
// "v" of the boot firmware: the model's version text and "BOOT".
std::string BootVersion(const Model& model);

}  // namespace sim
