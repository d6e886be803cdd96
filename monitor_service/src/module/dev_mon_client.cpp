#include "monitor_service/dev_mon_client.h"

#include "monitor_service/dev_mon_module.h"
#include "monitor_service/monitor_message.h"

namespace monitor_service {

namespace err = platform::err;

namespace {
// How often an idle notification thread looks whether its client is still there.
constexpr int kPeerCheckMs = 200;
}  // namespace

DevMonClient::DevMonClient(CVLM_DevMonModule* m, std::u16string identifier, uid_t owner)
    : module(m), id(std::move(identifier)), ownerUid(owner) {}

void DevMonClient::WaitReady() {
  std::unique_lock<std::mutex> g(readyLock);
  readyChanged.wait(g, [&] { return ready; });
}

void DevMonClient::NotificationThread() {
  // The queue exists before the client can open the pipe, so no notification is lost between
  // the pipe-name answer and the client's open.
  platform::EnsureMessageQueue();
  threadId = platform::CurrentThreadId();

  platform::PipeServerOptions options;
  options.access = platform::PipeAccess::Outbound;
  options.maxInstances = 1;
  options.firstInstance = true;
  std::unique_ptr<platform::PipeServerInstance> created;
  platform::ErrorCode e = platform::PipeServerInstance::Create(ToUtf8(pipeName), options, created);
  {
    std::lock_guard<std::mutex> g(readyLock);
    if (e == err::kSuccess) {
      pipe = std::move(created);
      pipeCreated = true;
    }
    ready = true;
  }
  readyChanged.notify_all();
  if (e != err::kSuccess) {
    module->LogOfUser(ownerUid, "CreatePipe on client pipe failed", "failed");
    ended = true;
    module->ClientEnded();
    return;
  }

  // A client that never opens its pipe (it died, or never meant to) must not keep its place.
  const int openMs = module->Options().clientPipeOpenMs;
  e = pipe->Connect(openMs);
  if (e != err::kSuccess && e != err::kPipeConnected) {
    if (e == err::kTimeout && !stop)
      module->LogOfUser(ownerUid,
                        "Client pipe not opened within " + std::to_string(openMs) + " ms, client dropped",
                        "dropped");
    else if (!stop)
      module->LogOfUser(ownerUid, "ConnectNamedPipe on client pipe failed", "failed");
    ended = true;
    module->ClientEnded();
    return;
  }
  connected = true;

  bool broken = false;
  while (!stop && !broken) {
    platform::ThreadMessage message;
    platform::GetMessageResult r = platform::GetMessage(message, kPeerCheckMs);
    if (r == platform::GetMessageResult::Quit || stop) break;
    if (r == platform::GetMessageResult::Timeout) {
      broken = pipe->PeerClosed();
      continue;
    }
    if (message.message != platform::kWmApp || !message.payload) continue;
    const auto& text = *static_cast<const std::u16string*>(message.payload.get());
    auto bytes = EncodeUtf16le(text, true);
    if (pipe->Write(bytes.data(), bytes.size(), module->Options().notificationWriteTimeoutMs) !=
        err::kSuccess) {
      module->LogOfUser(ownerUid, "Write to client pipe failed", "failed");
      broken = true;
    }
  }
  if (pipe->Flush() != err::kSuccess && !broken)
    module->LogOfUser(ownerUid, "FlushFileBuffers on client pipe failed", "failed");
  pipe->Disconnect();
  if (broken) {
    ended = true;
    module->ClientEnded();
  }
}

}  // namespace monitor_service
