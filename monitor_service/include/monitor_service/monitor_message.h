#pragma once
// MonitorMessage: the texts of the command and notification pipes. Every message is UTF-16LE:
// a letter, a blank and arguments separated by single blanks. Clients send without a
// terminator; the service answers and notifies with a terminating NUL. The one exception is the
// shutdown byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace monitor_service {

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

// 2 bytes per character, little-endian; withNul adds the 2-byte terminator.
std::vector<std::uint8_t> EncodeUtf16le(const std::u16string& text, bool withNul);
// Characters of a message: bytes / 2 of them (an odd last byte is dropped).
std::u16string DecodeUtf16le(const std::uint8_t* data, std::size_t size);
// Text up to the first NUL or the end.
std::u16string UpToNul(const std::u16string& text);

std::string Narrow(const std::u16string& text);  // each unit's low byte
std::u16string Widen(const std::string& text);   // each byte as a unit
// Lossless form of a pipe name for the platform layer (each unit as UTF-8).
std::string ToUtf8(const std::u16string& text);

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
