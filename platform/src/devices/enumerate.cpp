/*
 * Asks devhost over a local socket which device interfaces of a class are present and returns
 * their paths in sorted order. An unreachable devhost counts as success with an empty list, while
 * a reply that cannot be used is an error.
 */
#include <algorithm>

#include "platform/devhost_wire.h"
#include "platform/device_interface.h"
#include "platform/seqpacket.h"

namespace platform {

uint32_t EnumerateDeviceInterfaces(const std::string& interfaceClass, std::vector<std::string>* paths) {
  paths->clear();
  if (interfaceClass.size() > devwire::kMaxTextLength) return syserr::kInvalidParameter;
  UniqueFd socket = SeqpacketConnect(devwire::SocketPath());
  if (!socket.Valid()) return syserr::kSuccess;  // no devhost: nothing is plugged
  devwire::Message m;
  m.type = devwire::Type::kEnumerate;
  m.texts = {interfaceClass};
  // A connection that breaks before a reply counts like no devhost: success, with the list still
  // empty from clear().
  if (!SendMessage(socket.Get(), devwire::Encode(m))) return syserr::kSuccess;
  std::vector<uint8_t> bytes;
  bool truncated = false;
  if (!ReceiveMessage(socket.Get(), devwire::kMaxMessage, &bytes, nullptr, &truncated))
    return syserr::kSuccess;
  auto reply = devwire::Decode(bytes.data(), bytes.size());
  if (truncated || !reply || reply->type != devwire::Type::kEnumerateReply) return syserr::kGenFailure;
  if (reply->status != syserr::kSuccess) return reply->status;
  *paths = std::move(reply->texts);
  std::sort(paths->begin(), paths->end());
  return syserr::kSuccess;
}

bool DevhostRunning() {
  return SeqpacketConnect(devwire::SocketPath()).Valid();
}

}  // namespace platform
