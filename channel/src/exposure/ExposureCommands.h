#pragma once
// Firmware commands of the exposure and correction operations that the part commands lack.
#include <cstdint>
#include <string>

#include "scanner/StatusCode.h"

namespace device_io {
class Device;
}

namespace ORVA {
namespace exposure_command {

// A 16-bit hexadecimal answer; written on success only.
StatusCode SendHex16(device_io::Device* comm, const std::string& text, uint32_t* value);
// "cor": the correction mode is the second hexadecimal number of the text (0 when the command
// fails or the text lacks it). The outcome is mapped without the error flag.
StatusCode ReadCorrectionMode(device_io::Device* comm, int32_t* mode);

}  // namespace exposure_command
}  // namespace ORVA
