#pragma once
// Messages between the device side of the platform layer (and the control command) and the
// devhost daemon: one message per datagram of a SOCK_SEQPACKET Unix socket in the runtime folder.
// Every message has the same layout, each type using the fields it names; Decode refuses
// anything that is not exactly one well-formed message of a known type.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::devwire {

// <runtime>/devhost/devhost.sock
std::string SocketPath();

constexpr uint32_t kMagic = 0x31484456;     // "VDH1"
constexpr size_t kHeaderSize = 56;          // fixed fields
constexpr size_t kMaxMessage = 192 * 1024;  // datagram limit
constexpr size_t kInlineLimit = 64 * 1024;  // larger outputs travel through shared memory
constexpr size_t kMaxTexts = 1024;
constexpr size_t kMaxTextLength = 1024;

enum class Type : uint16_t {
  // client -> daemon
  kEnumerate = 1,    // texts[0] class (empty: every class)
  kSubscribe = 2,    // code 1 interfaces (texts[0] class), 2 power
  kOpen = 3,         // texts[0] path, code access
  kClose = 4,        // handle
  kMapBuffer = 5,    // buffer id in arg3, value size; carries the memory file descriptor
  kUnmapBuffer = 6,  // arg3 buffer id
  kIoctl = 7,        // id request, handle, code, arg1 input length, arg2 output length,
                     // arg3 buffer (0: inline), data input, data2 inline output source
  kCancel = 8,       // handle, id request (0: every request of the handle)
  kControl = 9,      // texts: control command words ("plug", model, serial ...)
  // daemon -> client
  kEnumerateReply = 101,  // status system error, texts paths
  kSubscribeReply = 102,  // status, texts paths present now
  kInterfaceEvent = 103,  // code event type, texts[0] class, texts[1] path
  kPowerEvent = 104,      // code power event type
  kOpenReply = 105,       // status ntstatus, handle
  kCloseReply = 106,      // status ntstatus
  kComplete = 107,        // id request, status ntstatus, value information, data inline output;
                          // flags 1: completed inside the dispatch
  kAccepted = 108,        // id request: the request runs on after its dispatch (pending)
  kControlReply = 109,    // status system error, texts[0] text to show
};

struct Message {
  Type type = Type::kEnumerate;
  uint16_t flags = 0;
  uint64_t id = 0;
  uint64_t handle = 0;
  uint32_t code = 0;
  uint32_t status = 0;
  uint64_t value = 0;
  uint32_t arg1 = 0, arg2 = 0, arg3 = 0, arg4 = 0;
  std::vector<std::string> texts;
  std::vector<uint8_t> data;
  std::vector<uint8_t> data2;
};

std::vector<uint8_t> Encode(const Message& message);
// nullopt, with the reason in *error when given, for anything malformed.
std::optional<Message> Decode(const uint8_t* bytes, size_t length, std::string* error = nullptr);

}  // namespace platform::devwire
