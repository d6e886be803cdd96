#pragma once
// How the user-interface parts talk to the scanner: straight through the transport's text command
// operation, with or without the exchange's status byte.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "device_io/Device.h"
#include "scanner/StatusCode.h"

namespace ORVA {
namespace parts {

// printf-style command text.
inline std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string Format(const char* format, ...) {
  char text[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// No status byte: 0, -600 or -618. A text answer needs answerSize, its buffer's size.
inline StatusCode Send(device_io::Device* transport, const std::string& command,
                       int32_t format = device_io::ANSWER_NONE, void* answer = nullptr,
                       uint32_t answerSize = 0) {
  if (!transport) return ERR_DEVICE_IO;
  return StatusFromComm(transport->ExecuteCmd(command.c_str(), nullptr, format, answer, answerSize));
}

// With the status byte: a refused command gives ERR_COMMAND_FAILED.
inline StatusCode SendFlagged(device_io::Device* transport, const std::string& command,
                              int32_t format = device_io::ANSWER_NONE, void* answer = nullptr,
                              uint32_t answerSize = 0) {
  if (!transport) return ERR_DEVICE_IO;
  uint8_t status = 0;
  return StatusFromCommFlag(transport->ExecuteCmd(command.c_str(), &status, format, answer, answerSize),
                            &status);
}

// A text answer; the string is set only on success.
inline StatusCode SendText(device_io::Device* transport, const std::string& command, std::string* answer,
                           bool flagged) {
  char buffer[1025] = {};  // a text answer may be up to 1023 bytes long
  StatusCode code = flagged ? SendFlagged(transport, command, device_io::ANSWER_TEXT, buffer, sizeof buffer)
                            : Send(transport, command, device_io::ANSWER_TEXT, buffer, sizeof buffer);
  if (code == STATUS_OK) answer->assign(buffer);
  return code;
}

}  // namespace parts
}  // namespace ORVA
