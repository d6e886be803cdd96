#pragma once
// One text command of a channel part, its outcome mapped with the error flag.
#include <cstdint>
#include <string>

#include "scanner/StatusCode.h"

namespace device_io {
class Device;
}

namespace ORVA {
namespace part_command {

// printf-style text.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

StatusCode Send(device_io::Device* comm, const std::string& text);
// A 32-bit hexadecimal (or decimal) answer; value written on success only.
StatusCode SendHex(device_io::Device* comm, const std::string& text, uint32_t* value);
StatusCode SendDec(device_io::Device* comm, const std::string& text, uint32_t* value);
StatusCode SendText(device_io::Device* comm, const std::string& text, std::string* answer);

}  // namespace part_command
}  // namespace ORVA
