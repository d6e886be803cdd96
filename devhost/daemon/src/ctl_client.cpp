/*
 * Sends one control command to the running daemon and waits for its single answer, over a
 * connection made for this call.
 */
#include "devhost_daemon/ctl_client.h"

#include "platform/devhost_wire.h"
#include "platform/seqpacket.h"

namespace devhost_daemon {

namespace wire = platform::devwire;

// Returns 0 when the daemon did the command, 1 when the words break a limit or the daemon refused
// them, 2 when no usable answer came. text holds the daemon's answer or the error, and is empty if
// the reply carries no text.
int SendControl(const std::vector<std::string>& words, std::string* text) {
  text->clear();
  if (words.empty() || words.size() > wire::kMaxTexts) {
    *text = "no control command";
    return 1;
  }
  for (const auto& w : words)
    if (w.size() > wire::kMaxTextLength) {
      *text = "argument too long";
      return 1;
    }
  platform::UniqueFd fd = platform::SeqpacketConnect(wire::SocketPath());
  if (!fd.Valid()) {
    *text = "no orva-devhost runs for this runtime folder (" + wire::SocketPath() + ")";
    return 2;
  }
  wire::Message m;
  m.type = wire::Type::kControl;
  m.texts = words;
  if (!platform::SendMessage(fd.Get(), wire::Encode(m))) {
    *text = "orva-devhost went away";
    return 2;
  }
  std::vector<uint8_t> bytes;
  bool truncated = false;
  if (!platform::ReceiveMessage(fd.Get(), wire::kMaxMessage, &bytes, nullptr, &truncated)) {
    *text = "orva-devhost went away";
    return 2;
  }
  auto reply = wire::Decode(bytes.data(), bytes.size());
  if (!reply || reply->type != wire::Type::kControlReply) {
    *text = "unexpected answer from orva-devhost";
    return 2;
  }
  if (!reply->texts.empty()) *text = reply->texts[0];
  return reply->status == 0 ? 0 : 1;
}

}  // namespace devhost_daemon
