// A command-pipe message as the service reads it: letter, argument, connect argument,
// client and class, class GUID.
#include <cstddef>
#include <cstdint>

#include "monitor_service/monitor_message.h"
#include "platform/guid.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;  // a pipe read never hands over more
  std::u16string message = monitor_service::DecodeUtf16le(data, size);
  monitor_service::Command command;
  if (!monitor_service::ParseCommand(message, command)) return 0;
  std::u16string id, cls;
  if (command.letter == u'c') {
    monitor_service::ParseConnectArgument(command.argument, id);
  } else if (monitor_service::SplitClientAndClass(command.argument, id, cls)) {
    platform::GuidBytes g;
    if (platform::GuidFromString(cls, g) && platform::GuidToString(g).size() != 38) __builtin_trap();
  }
  return 0;
}
