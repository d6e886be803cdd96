// The command pipe: listener, one command thread per connection, and the commands.
#include <algorithm>
#include <chrono>
#include <string>

#include "monitor_service/dev_mon_module.h"
#include "monitor_service/monitor_message.h"
#include "platform/event_log.h"

namespace monitor_service {

using platform::PipeAccess;
using platform::PipeServerInstance;
namespace err = platform::err;

namespace {

// A peer whose credentials cannot be read shares one place count of its own, never root's.
constexpr uid_t kUnknownUser = static_cast<uid_t>(-1);
// How soon the stop offers the shutdown byte again to a connection whose pipe was full.
constexpr int kOfferAgainMs = 20;

}  // namespace

CVLM_DevMonModule::CVLM_DevMonModule(ModuleOptions options)
    : options_(std::move(options)),
      peerLog_([this](const std::string& line) { Log(line); }, options_.refusalLogIntervalMs) {}

CVLM_DevMonModule::~CVLM_DevMonModule() {
  StopServer();
}

void CVLM_DevMonModule::Log(const std::string& text) {
  platform::ReportEvent(options_.serviceName, platform::EventType::Information, text.substr(0, 255));
}

void CVLM_DevMonModule::LogOfUser(uid_t uid, const std::string& what, const char* counted) {
  peerLog_.Event(what + ": user " + std::to_string(uid), counted);
}

bool CVLM_DevMonModule::StartServer(DeviceEvents* devices) {
  devices_ = devices;
  stopping_ = false;
  {
    std::lock_guard<std::mutex> g(readyLock_);
    instanceReady_ = false;
    firstInstanceFailed_ = false;
  }
  peerLog_.Start();  // without it, counts still reach the log with the next event or the stop
  try {
    listener_ = std::thread(&CVLM_DevMonModule::PipeListenerThread, this);
  } catch (const std::system_error&) {
    Log("Create pipe main thread failed");
    return false;
  }
  reaper_ = std::thread(&CVLM_DevMonModule::ReaperThread, this);
  std::unique_lock<std::mutex> g(readyLock_);
  readyChanged_.wait(g, [&] { return instanceReady_ || firstInstanceFailed_; });
  return !firstInstanceFailed_;
}

void CVLM_DevMonModule::PipeListenerThread() {
  platform::PipeServerOptions first;
  first.access = PipeAccess::Duplex;
  first.maxInstances = 255;
  first.firstInstance = true;  // nobody else may serve this name
  platform::PipeServerOptions more = first;
  more.firstInstance = false;
  bool isFirst = true;
  while (!stopping_) {
    std::unique_ptr<PipeServerInstance> created;
    platform::ErrorCode e = PipeServerInstance::Create(kCommandPipeName, isFirst ? first : more, created);
    if (e != err::kSuccess) {
      if (isFirst) {
        Log("CreatePipe on client connect pipe failed");
        std::lock_guard<std::mutex> g(readyLock_);
        firstInstanceFailed_ = true;
        readyChanged_.notify_all();
        return;
      }
      // Every instance taken (by many users' connections together) fails each retry.
      peerLog_.Event("CreatePipe on client connect pipe failed", "failed");
      // Retry later instead of leaving the service deaf.
      {
        std::unique_lock<std::mutex> g(connectionsLock_);
        connectionEnded_.wait_for(g, std::chrono::milliseconds(options_.listenerRetryMs),
                                  [&] { return stopping_.load(); });
      }
      // An ended connection's instance counts against the limit until its thread is reaped.
      ReapCommandThreads();
      continue;
    }
    isFirst = false;
    std::shared_ptr<PipeServerInstance> instance(std::move(created));
    {
      // The stop cancels the instance it finds here; one it cannot have found is not waited on.
      std::lock_guard<std::mutex> g(connectionsLock_);
      if (stopping_) return;
      waiting_ = instance;
    }
    {
      std::lock_guard<std::mutex> g(readyLock_);
      instanceReady_ = true;
      readyChanged_.notify_all();
    }
    e = instance->Connect();
    {
      std::lock_guard<std::mutex> g(connectionsLock_);
      waiting_.reset();
    }
    if (stopping_) return;
    if (e != err::kSuccess && e != err::kPipeConnected) {
      peerLog_.Event("ConnectNamedPipe on client connect pipe failed", "failed");  // no user known yet
      continue;
    }
    ReapCommandThreads();
    auto connection = std::make_shared<CommandConnection>();
    connection->id = nextConnection_++;
    connection->pipe = instance;
    platform::PipePeer peer;
    connection->peerKnown = instance->Peer(peer) == err::kSuccess;
    connection->uid = connection->peerKnown ? peer.uid : kUnknownUser;
    std::lock_guard<std::mutex> g(connectionsLock_);
    if (!AdmitConnectionOf(connection->uid)) continue;  // the peer finds its pipe closed
    try {
      connection->thread = std::thread(&CVLM_DevMonModule::CommandThread, this, connection);
    } catch (const std::system_error&) {
      LogOfUser(connection->uid, "Create pipe client connect thread failed", "failed");
      continue;  // the instance closes with its last owner
    }
    connections_.push_back(connection);
  }
}

bool CVLM_DevMonModule::AdmitConnectionOf(uid_t uid) {
  std::size_t held = 0;
  for (const auto& c : connections_) held += c->uid == uid;
  return AdmitWithin(uid, held, options_.maxCommandConnectionsPerUser, "Command connection",
                     "command connections");
}

void CVLM_DevMonModule::CommandThread(std::shared_ptr<CommandConnection> connection) {
  PipeServerInstance& pipe = *connection->pipe;
  std::vector<std::uint8_t> message;
  // A connection that gives no command is not kept; one that has given one is a client, which
  // sends its next command whenever it needs to. What is no command leaves the grace running.
  using Clock = std::chrono::steady_clock;
  const auto graceEnds = Clock::now() + std::chrono::milliseconds(options_.commandReadGraceMs);
  bool commanded = false;
  for (;;) {
    int waitMs = -1;
    if (!commanded) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(graceEnds - Clock::now()).count();
      waitMs = static_cast<int>(std::max<long long>(0, left));
    }
    platform::ErrorCode e = pipe.Read(message, waitMs);
    if (e != err::kSuccess || message.empty()) break;  // closed, too long, cancelled, empty or silent
    if (stopping_) break;
    if (message.size() > 7 && DispatchCommand(*connection, DecodeUtf16le(message.data(), message.size())))
      commanded = true;
  }
  if (pipe.Flush() != err::kSuccess)
    LogOfUser(connection->uid, "FlushFileBuffers on client connect pipe failed", "failed");
  if (pipe.Disconnect() != err::kSuccess)
    LogOfUser(connection->uid, "DisconnectNamedPipe on client connect pipe failed", "failed");
  std::lock_guard<std::mutex> g(connectionsLock_);
  connections_.remove(connection);
  finished_.push_back(connection);
  connection->done = true;
  connectionEnded_.notify_all();
}

void CVLM_DevMonModule::ReapCommandThreads() {
  std::list<std::shared_ptr<CommandConnection>> ended;
  {
    std::lock_guard<std::mutex> g(connectionsLock_);
    ended.swap(finished_);
  }
  for (auto& c : ended)
    if (c->thread.joinable()) c->thread.join();
}

void CVLM_DevMonModule::WriteAnswer(CommandConnection& connection, const std::u16string& text) {
  auto bytes = EncodeUtf16le(text, true);
  // A write that the stop cut short is no failure of its own.
  if (connection.pipe->Write(bytes.data(), bytes.size(), options_.notificationWriteTimeoutMs) ==
          err::kSuccess ||
      stopping_)
    return;
  // A client that sends commands and never reads fails every answer once its pipe is full.
  LogOfUser(connection.uid, "Write answer to pipe failed", "failed");
}

bool CVLM_DevMonModule::DispatchCommand(CommandConnection& connection, const std::u16string& message) {
  Command command;
  if (!ParseCommand(message, command)) return false;
  bool ok = false;
  switch (command.letter) {
    case u'c':
      if (ConnectClient(connection, command.argument)) return true;  // answered with the pipe name
      break;
    case u'd':
      ok = DisconnectClient(connection, command.argument);
      break;
    case u'r':
      ok = ChangeClientClass(connection, command.argument, true);
      break;
    case u'u':
      ok = ChangeClientClass(connection, command.argument, false);
      break;
  }
  WriteAnswer(connection, ok ? MonitorMessage::kStatusOk : MonitorMessage::kStatusErr);
  return true;
}

bool CVLM_DevMonModule::ConnectClient(CommandConnection& connection, const std::u16string& argument) {
  std::u16string id;
  if (!ParseConnectArgument(argument, id) || id.empty() || !connection.peerKnown) return false;
  const std::u16string pipeName = Widen(kNotificationPipePrefix) + id;
  // A name no pipe can have here (too long for a socket's path) is refused before a thread is made.
  if (!platform::PipeNameUsable(ToUtf8(pipeName))) return false;
  // The record stays this command's own until it has answered: the stop, a "d" on another
  // connection or the reaper may free the entry meanwhile.
  std::shared_ptr<DevMonClient> client;
  if (options_.beforeClientEntry) options_.beforeClientEntry();
  {
    // The duplicate check and the entry are one step, so two "c" for one name cannot both pass.
    std::lock_guard<std::mutex> g(clientsLock_);
    // Once the stop has begun it may have taken the clients already: an entry now would outlive it.
    if (stopping_ || clients_.count(id) || clients_.size() >= options_.maxClients ||
        !AdmitClientOf(connection.uid))
      return false;
    client = std::make_shared<DevMonClient>(this, id, connection.uid);
    client->pipeName = pipeName;
    try {
      client->thread = std::thread(&DevMonClient::NotificationThread, client.get());
    } catch (const std::system_error&) {
      return false;
    }
    clients_[id] = client;
  }
  client->WaitReady();
  bool created;
  {
    std::lock_guard<std::mutex> g(client->readyLock);
    created = client->pipeCreated;
  }
  if (!created) {
    std::shared_ptr<DevMonClient> failed;
    {
      std::lock_guard<std::mutex> g(clientsLock_);
      auto it = clients_.find(id);
      if (it != clients_.end() && it->second == client) {
        failed = std::move(it->second);
        clients_.erase(it);
      }
    }
    if (failed) ReleaseClient(std::move(failed));
    return false;
  }
  WriteAnswer(connection, MonitorMessage::PipeName(client->pipeName));
  return true;
}

bool CVLM_DevMonModule::AdmitClientOf(uid_t uid) {
  std::size_t held = 0;
  for (const auto& c : clients_) {
    const DevMonClient& client = *c.second;
    // A client whose thread ended is on its way out: the reaper frees its place.
    if (client.ownerUid == uid && !client.ended) ++held;
  }
  return AdmitWithin(uid, held, options_.maxClientsPerUser, "Client", "clients");
}

bool CVLM_DevMonModule::AdmitWithin(uid_t uid, std::size_t held, std::size_t limit, const char* what,
                                    const char* places) {
  if (held < limit) return true;
  // A user at its share gets a place back with every close, so its refusals are counted.
  peerLog_.Event(std::string(what) + " refused: user " + std::to_string(uid) + " has reached its limit of " +
                     std::to_string(limit) + " " + places,
                 "refused");
  return false;
}

// A client identifier belongs to the user that announced it, over any of its connections.
bool CVLM_DevMonModule::OwnedBy(const DevMonClient& client, const CommandConnection& connection) {
  return connection.peerKnown && client.ownerUid == connection.uid;
}

bool CVLM_DevMonModule::DisconnectClient(CommandConnection& connection, const std::u16string& argument) {
  std::shared_ptr<DevMonClient> client;
  {
    std::lock_guard<std::mutex> g(clientsLock_);
    auto it = clients_.find(argument);
    if (it == clients_.end() || !OwnedBy(*it->second, connection)) return false;
    client = std::move(it->second);
    clients_.erase(it);
    client->stop = true;
    auto classes = client->classes;
    for (const auto& cls : classes) UnregisterClass(cls, *client);
  }
  ReleaseClient(std::move(client));
  return true;
}

// Ends a client's thread; the record goes with its last owner. The client is already out of the
// map and has no classes left. Never called with the clients lock held: it joins a thread.
void CVLM_DevMonModule::ReleaseClient(std::shared_ptr<DevMonClient> client) {
  client->stop = true;
  client->WaitReady();
  bool created;
  {
    std::lock_guard<std::mutex> g(client->readyLock);
    created = client->pipeCreated;
  }
  if (created && !client->connected && !client->ended &&
      !OpenPipeEnd(ToUtf8(client->pipeName), PipeAccess::Inbound))
    LogOfUser(client->ownerUid, "Opening pipe for client thread end failed", "failed");
  if (client->pipe) client->pipe->Cancel();
  if (platform::ThreadId t = client->threadId) platform::PostThreadMessage(t, platform::kWmQuit);
  if (client->thread.joinable()) client->thread.join();
}

bool CVLM_DevMonModule::ChangeClientClass(CommandConnection& connection, const std::u16string& argument,
                                          bool reg) {
  std::u16string id, classText;
  if (!SplitClientAndClass(argument, id, classText)) return false;
  std::lock_guard<std::mutex> g(clientsLock_);
  auto it = clients_.find(id);
  if (it == clients_.end() || !OwnedBy(*it->second, connection)) return false;
  DevMonClient& client = *it->second;
  platform::GuidBytes cls;
  if (!platform::GuidFromString(classText, cls)) return false;
  bool listed = false;
  for (const auto& c : client.classes) listed = listed || c == cls;
  if (reg) return !listed && RegisterClass(cls, client);
  if (!listed) return false;
  UnregisterClass(cls, client);
  return true;
}

bool CVLM_DevMonModule::RegisterClass(const platform::GuidBytes& cls, DevMonClient& client) {
  {
    std::lock_guard<std::mutex> g(classesLock_);
    auto it = classes_.find(cls);
    if (it == classes_.end()) {
      std::uintptr_t handle = 0;
      if (!devices_ || devices_->Register(cls, handle) != err::kSuccess) {
        // A client may ask for any number of classes, each refused anew.
        LogOfUser(client.ownerUid, "RegisterDeviceNotification failed", "failed");
        return false;
      }
      classes_[cls] = ClassRegistration{handle, 1};
    } else {
      ++it->second.count;
    }
  }
  client.classes.push_back(cls);
  return true;
}

void CVLM_DevMonModule::UnregisterClass(const platform::GuidBytes& cls, DevMonClient& client) {
  for (auto it = client.classes.begin(); it != client.classes.end(); ++it) {
    if (*it == cls) {
      client.classes.erase(it);
      break;
    }
  }
  std::lock_guard<std::mutex> g(classesLock_);
  auto it = classes_.find(cls);
  if (it == classes_.end()) return;
  if (--it->second.count > 0) return;
  if (!devices_ || devices_->Unregister(it->second.handle) != err::kSuccess)
    LogOfUser(client.ownerUid, "UnregisterDeviceNotification failed", "failed");
  classes_.erase(it);
}

bool CVLM_DevMonModule::OpenPipeEnd(const std::string& pipeName, PipeAccess access) {
  for (;;) {
    std::unique_ptr<platform::PipeClient> end;
    platform::ErrorCode e = platform::PipeClient::Open(pipeName, access, end);
    if (e == err::kSuccess) return true;  // closed again at once
    if (e != err::kPipeBusy) return false;
    if (platform::PipeClient::Wait(pipeName, 100) != err::kSuccess) return true;  // given up quietly
  }
}

std::size_t CVLM_DevMonModule::ClientCount() {
  std::lock_guard<std::mutex> g(clientsLock_);
  return clients_.size();
}

int CVLM_DevMonModule::ClassCount(const platform::GuidBytes& cls) {
  std::lock_guard<std::mutex> g(classesLock_);
  auto it = classes_.find(cls);
  return it == classes_.end() ? 0 : it->second.count;
}

// Drops clients whose notification thread ended by itself (the client died or its pipe broke).
void CVLM_DevMonModule::ReaperThread() {
  for (;;) {
    {
      std::unique_lock<std::mutex> g(connectionsLock_);
      reapNeeded_.wait(g, [&] { return reapPending_ || stopping_; });
      if (stopping_) return;
      reapPending_ = false;
    }
    std::vector<std::shared_ptr<DevMonClient>> dropped;
    {
      std::lock_guard<std::mutex> g(clientsLock_);
      for (auto it = clients_.begin(); it != clients_.end();) {
        DevMonClient& c = *it->second;
        bool gone = c.ended;
        if (gone) {
          std::lock_guard<std::mutex> r(c.readyLock);
          gone = c.ready && c.pipeCreated;  // a failed "c" is cleaned up by its command thread
        }
        if (gone) {
          auto classes = c.classes;
          for (const auto& cls : classes) UnregisterClass(cls, c);
          dropped.push_back(std::move(it->second));
          it = clients_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& c : dropped) ReleaseClient(std::move(c));
  }
}

void CVLM_DevMonModule::ClientEnded() {
  std::lock_guard<std::mutex> g(connectionsLock_);
  reapPending_ = true;
  reapNeeded_.notify_all();
}

void CVLM_DevMonModule::StopServer() {
  if (!listener_.joinable()) {
    peerLog_.Stop();
    return;
  }
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(options_.stopDeadlineMs);
  stopping_ = true;
  {
    std::lock_guard<std::mutex> g(connectionsLock_);
    reapNeeded_.notify_all();
    connectionEnded_.notify_all();
  }
  // 1. The listener.
  std::shared_ptr<PipeServerInstance> waiting;
  {
    std::lock_guard<std::mutex> g(connectionsLock_);
    waiting = waiting_;
  }
  if (waiting) {
    if (!OpenPipeEnd(kCommandPipeName, PipeAccess::Duplex)) Log("Opening pipe for main thread end failed");
    waiting->Cancel();
  }
  listener_.join();
  if (reaper_.joinable()) reaper_.join();

  // 2. Every client.
  std::map<std::u16string, std::shared_ptr<DevMonClient>> clients;
  {
    std::lock_guard<std::mutex> g(clientsLock_);
    clients.swap(clients_);
    for (auto& c : clients) c.second->stop = true;
  }
  for (auto& c : clients) ReleaseClient(std::move(c.second));

  // 3. Every command connection: the shutdown byte, then the end of its thread. A client that does
  // not read may never take the byte, so no write waits: each is offered again until the deadline.
  std::list<std::shared_ptr<CommandConnection>> open;
  {
    std::lock_guard<std::mutex> g(connectionsLock_);
    open = connections_;
  }
  const std::uint8_t shutdown = kShutdownByte;
  auto owed = open;
  const auto allDone = [&] {
    return std::all_of(open.begin(), open.end(), [](const auto& c) { return c->done.load(); });
  };
  for (;;) {
    owed.remove_if([&](const auto& c) { return c->pipe->Write(&shutdown, 1, 0) != err::kTimeout; });
    const auto now = Clock::now();
    if (now >= deadline) break;
    const auto until =
        owed.empty() ? deadline : std::min(deadline, now + std::chrono::milliseconds(kOfferAgainMs));
    std::unique_lock<std::mutex> g(connectionsLock_);
    if (connectionEnded_.wait_until(g, until, allDone)) break;
  }
  // Whatever is left is closed: its thread leaves its read or write and disconnects.
  for (auto& c : open)
    if (!c->done) c->pipe->Cancel();
  for (auto& c : open)
    if (c->thread.joinable()) c->thread.join();
  ReapCommandThreads();
  // Every thread that could count an event has ended: what is left is written before the stop.
  peerLog_.Stop();
}

}  // namespace monitor_service
