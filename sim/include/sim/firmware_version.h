#pragma once
// The version text of a scanner's normal firmware, as the firmware carries it in its own block of
// the flash, so that it follows a firmware update and stays with the scanner's stored data.
#include <string>

namespace sim {

class ScannerContext;

// The first "V<major>.<minor>" text that ends in a zero byte inside the model's firmware block,
// with the model's own major version (another major would be another model's firmware); the
// model's factory version while the block holds none.
std::string ReadFirmwareVersion(const ScannerContext& scanner);

}  // namespace sim
