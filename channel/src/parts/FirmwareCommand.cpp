/*
 * Sends text commands to the device and turns each outcome into one status code. All senders go
 * through exchange and differ in the answer format they ask for; an answer reaches the caller only
 * on STATUS_OK.
 */
#include "parts/FirmwareCommand.h"

#include <cstdarg>
#include <cstdio>

#include "device_io/Device.h"

namespace ORVA {
namespace part_command {
namespace {

StatusCode exchange(device_io::Device* comm, const std::string& text, int32_t format, void* answer,
                    uint32_t answerSize = 0) {
  uint8_t status = 0;
  int result = comm->ExecuteCmd(text.c_str(), &status, format, answer, answerSize);
  // The result of the call and the status byte of the device are judged together, so callers have
  // a single code to test.
  return StatusFromCommFlag(result, &status);
}

StatusCode number(device_io::Device* comm, const std::string& text, int32_t format, uint32_t* value) {
  // Received in a local first, so a failed command leaves the caller's value untouched.
  int32_t answer = 0;
  StatusCode code = exchange(comm, text, format, &answer);
  if (code == STATUS_OK) *value = static_cast<uint32_t>(answer);
  return code;
}

}  // namespace

std::string Format(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  // Commands have to fit 255 characters: vsnprintf cuts longer text there and still terminates it.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

StatusCode Send(device_io::Device* comm, const std::string& text) {
  return exchange(comm, text, device_io::ANSWER_NONE, nullptr);
}

StatusCode SendHex(device_io::Device* comm, const std::string& text, uint32_t* value) {
  return number(comm, text, device_io::ANSWER_HEX32, value);
}

StatusCode SendDec(device_io::Device* comm, const std::string& text, uint32_t* value) {
  return number(comm, text, device_io::ANSWER_DEC32, value);
}

StatusCode SendText(device_io::Device* comm, const std::string& text, std::string* answer) {
  // The firmware's answers fit 1023 bytes; the terminator follows.
  char buffer[1025] = {};
  StatusCode code = exchange(comm, text, device_io::ANSWER_TEXT, buffer, sizeof buffer);
  // Copies up to the first zero byte; the buffer was zeroed beforehand, so a short answer ends
  // cleanly.
  if (code == STATUS_OK) answer->assign(buffer);
  return code;
}

}  // namespace part_command
}  // namespace ORVA
