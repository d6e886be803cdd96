/*
 * Sends text commands to the device and turns the answers into numbers.
 */
#include "exposure/ExposureCommands.h"

#include <cstdio>

#include "device_io/Device.h"

namespace ORVA {
namespace exposure_command {

StatusCode SendHex16(device_io::Device* comm, const std::string& text, uint32_t* value) {
  uint8_t status = 0;
  int32_t answer = 0;
  StatusCode code =
      StatusFromCommFlag(comm->ExecuteCmd(text.c_str(), &status, device_io::ANSWER_HEX16, &answer), &status);
  // Only the low 16 bits count: 0x12345 becomes 0x2345. On failure *value is not written.
  if (code == STATUS_OK) *value = static_cast<uint32_t>(answer) & 0xFFFF;
  return code;
}

StatusCode ReadCorrectionMode(device_io::Device* comm, int32_t* mode) {
  char text[1025] = {};
  *mode = 0;
  StatusCode code = StatusFromComm(comm->ExecuteCmd("cor", nullptr, device_io::ANSWER_TEXT, text));
  unsigned value = 0;
  // The first hexadecimal field is skipped and not counted by sscanf, hence the 1: "0 a" gives
  // mode 10. An answer without a second field leaves the mode at 0 and still returns success.
  if (code == STATUS_OK && std::sscanf(text, "%*x %x", &value) == 1) *mode = static_cast<int32_t>(value);
  return code;
}

}  // namespace exposure_command
}  // namespace ORVA
