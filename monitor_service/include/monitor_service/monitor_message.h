#pragma once
// MonitorMessage: the texts of the command and notification pipes. Every message is UTF-16LE:
// a letter, a blank and arguments separated by single blanks. Clients send without a
// terminator; the service answers and notifies with a terminating NUL. The one exception is the
// shutdown byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/utf16_text.h"

namespace monitor_service {

using platform::DecodeUtf16le;
using platform::EncodeUtf16le;
using platform::UpToNul;
inline std::string Narrow(const std::u16string& t) {
  return platform::NarrowText(t);
}
inline std::u16string Widen(const std::string& t) {
  return platform::WidenText(t);
}
inline std::string ToUtf8(const std::u16string& t) {
  return platform::Utf8Text(t);
}

constexpr char kCommandPipeName[] = "\\\\.\\pipe\\VLM_UnifiedDeviceMonitor";
constexpr char kNotificationPipePrefix[] = "\\\\.\\pipe\\VLM_udev_";
constexpr std::uint8_t kShutdownByte = 0x78;
constexpr unsigned kProtocolVersion = 1;

struct MonitorMessage {
  static std::u16string Connect(const std::u16string& clientId);
  static std::u16string Disconnect(const std::u16string& clientId);
  static std::u16string RegisterClass(const std::u16string& clientId, const std::u16string& classText);
  static std::u16string UnregisterClass(const std::u16string& clientId, const std::u16string& classText);
  static std::u16string PipeName(const std::u16string& pipeName);
  static std::u16string Arrival(const std::u16string& classText, const std::u16string& path);
  static std::u16string Removal(const std::u16string& classText, const std::u16string& path);
  static std::u16string Suspend();
  static std::u16string Resume();
  static const std::u16string kStatusOk;
  static const std::u16string kStatusErr;
};

// A command as the service reads it: letter c, d, r or u, a blank, a non-empty argument.
struct Command {
  char16_t letter = 0;
  std::u16string argument;
};

// False for a message that gets no answer at all.
bool ParseCommand(const std::u16string& message, Command& out);

// "1 <id>": false unless the version is exactly 1 followed directly by a blank.
bool ParseConnectArgument(const std::u16string& argument, std::u16string& clientId);
// "<id> <class>": false unless there is a blank that is not the first character.
bool SplitClientAndClass(const std::u16string& argument, std::u16string& clientId, std::u16string& classText);

}  // namespace monitor_service
