#pragma once
// CVLM_DevMonModule: the service module of Wardmon ("UnifiedDeviceMonitor"). It serves the
// command pipe, keeps the clients and their class registrations, forwards device and power
// events to the clients' notification pipes and runs the commands of the rules files.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor_service/dev_mon_client.h"
#include "monitor_service/dev_mon_rule.h"
#include "monitor_service/device_events.h"
#include "monitor_service/peer_log.h"
#include "platform/guid.h"
#include "platform/named_pipe.h"
#include "platform/service_control.h"
#include "platform/service_host.h"
#include "platform/thread_message.h"

namespace monitor_service {

constexpr std::uint32_t kEFail = 0x80004005u;
constexpr char kServiceName[] = "UnifiedDeviceMonitor";

struct ModuleOptions {
  std::string serviceName = kServiceName;
  // Folder of the service's executable, with its trailing separator: rules files and programs.
  std::string serviceFolder;
  // Bounds the service keeps so that one stuck peer cannot hold it.
  int notificationWriteTimeoutMs = 5000;
  // A command connection's first message must come this soon after the service takes it (a
  // client between commands may then stay quiet).
  int commandReadGraceMs = 2000;
  // The stop's one deadline for every command connection together: by then each has taken its
  // shutdown byte and left, or it is closed.
  int stopDeadlineMs = 3000;
  // What a user's connections and clients cause in the event log (a place refused, an answer or a
  // notification not taken, a client's pipe not made or not opened) is logged the first time, then
  // in at most one line of each kind in this time, with the count since, whatever it does between.
  int refusalLogIntervalMs = 60000;
  int listenerRetryMs = 1000;
  int ruleCommandWaitMs = 5000;
  // A client whose notification pipe is not opened by its reader in this time is dropped.
  int clientPipeOpenMs = 10000;
  std::size_t maxClients = 256;
  // Clients of one user, whether they have opened their notification pipe or not: one user's
  // flood of clients fills its own share, never the places of other users.
  std::size_t maxClientsPerUser = 32;
  // Open command connections of one user: one for each client it may have and a few for short
  // exchanges, far below the pipe's 255 instances, so that one user's idle connections never
  // leave other users without an instance.
  std::size_t maxCommandConnectionsPerUser = 40;
  // For tests: runs in a "c" command just before it takes the clients lock to enter its client.
  std::function<void()> beforeClientEntry;
};

class CVLM_DevMonModule {
 public:
  explicit CVLM_DevMonModule(ModuleOptions options = {});
  ~CVLM_DevMonModule();
  CVLM_DevMonModule(const CVLM_DevMonModule&) = delete;
  CVLM_DevMonModule& operator=(const CVLM_DevMonModule&) = delete;

  // The service's process: StartServiceCtrlDispatcher with ServiceMain; the exit code.
  std::uint32_t Start();
  void ServiceMain(const std::vector<std::string>& arguments);
  std::uint32_t HandlerEx(std::uint32_t control, std::uint32_t eventType, const void* eventData);
  void Handler(std::uint32_t control);
  // Start-up and stop around the service thread's message loop; negative HRESULT on failure.
  std::int32_t PreMessageLoop();
  std::int32_t PostMessageLoop();

  // The command server on its own (the service's start-up and stop use these; tests too).
  // devices receives the class registrations; it must outlive StopServer.
  bool StartServer(DeviceEvents* devices);
  void StopServer();

  // Rules (Part of the start-up).
  bool LoadRules();
  void RunStartupRules();
  void UnregisterRuleClasses();
  void RunRuleCommand(const DevMonRule& rule, const std::u16string& devicePath);
  const std::vector<DevMonRule>& Rules() const { return rules_; }

  // Events (on the control dispatcher's thread).
  void OnDeviceEvent(const platform::svc::DeviceInterfaceBroadcast& broadcast);
  void NotifyClients(bool arrival, const platform::GuidBytes& cls, const std::u16string& devicePath);
  void BroadcastPower(bool suspend);

  // For tests: how many clients are known, how many hold a class, how often the system saw
  // a registration for it.
  std::size_t ClientCount();
  int ClassCount(const platform::GuidBytes& cls);

  void Log(const std::string& text);
  const ModuleOptions& Options() const { return options_; }

 private:
  friend struct DevMonClient;

  struct CommandConnection {
    std::uint64_t id = 0;
    // The user at the other end; clients belong to the user that announced them.
    bool peerKnown = false;
    uid_t uid = 0;
    std::shared_ptr<platform::PipeServerInstance> pipe;
    std::thread thread;
    std::atomic<bool> done{false};
  };
  struct ClassRegistration {
    std::uintptr_t handle = 0;
    int count = 0;
  };

  void PipeListenerThread();
  // Under the connections lock: whether the user may open one more command connection now.
  bool AdmitConnectionOf(uid_t uid);
  void CommandThread(std::shared_ptr<CommandConnection> connection);
  // False when the message is no command (nothing is answered then).
  bool DispatchCommand(CommandConnection& connection, const std::u16string& message);
  bool ConnectClient(CommandConnection& connection, const std::u16string& argument);
  // Under the clients lock: whether the user may announce one more client now.
  bool AdmitClientOf(uid_t uid);
  // Whether a user that holds `held` of its `limit` places gets one more; a refusal goes to the
  // event log at the peers' rate.
  bool AdmitWithin(uid_t uid, std::size_t held, std::size_t limit, const char* what, const char* places);
  // "<what>: user <uid>" at the peers' rate (`counted` names the events in its count).
  void LogOfUser(uid_t uid, const std::string& what, const char* counted);
  bool DisconnectClient(CommandConnection& connection, const std::u16string& argument);
  static bool OwnedBy(const DevMonClient& client, const CommandConnection& connection);
  bool ChangeClientClass(CommandConnection& connection, const std::u16string& argument, bool reg);
  bool RegisterClass(const platform::GuidBytes& cls, DevMonClient& client);
  void UnregisterClass(const platform::GuidBytes& cls, DevMonClient& client);
  void ReleaseClient(std::shared_ptr<DevMonClient> client);
  void WriteAnswer(CommandConnection& connection, const std::u16string& text);
  // False when the pipe could not be opened (it was there, not busy); the caller logs that.
  bool OpenPipeEnd(const std::string& pipeName, platform::PipeAccess access);
  void ReapCommandThreads();
  void ReaperThread();
  void ClientEnded();
  void ReportStatus();

  ModuleOptions options_;
  PeerLog peerLog_;
  DeviceEvents* devices_ = nullptr;
  std::unique_ptr<DeviceEvents> systemDevices_;

  // Service status.
  std::mutex statusLock_;
  platform::svc::ServiceStatus status_;
  platform::svc::StatusHandle statusHandle_ = 0;
  platform::ThreadId serviceThread_ = 0;

  // Clients (the clients lock), then classes (the classes lock).
  std::mutex clientsLock_;
  std::map<std::u16string, std::shared_ptr<DevMonClient>> clients_;
  std::mutex classesLock_;
  std::map<platform::GuidBytes, ClassRegistration> classes_;

  // Command connections (the connections lock, never held with the others).
  std::mutex connectionsLock_;
  std::condition_variable connectionEnded_;
  std::list<std::shared_ptr<CommandConnection>> connections_;
  std::list<std::shared_ptr<CommandConnection>> finished_;
  std::shared_ptr<platform::PipeServerInstance> waiting_;
  std::atomic<std::uint64_t> nextConnection_{1};

  // Listener and reaper.
  std::thread listener_;
  std::thread reaper_;
  std::atomic<bool> stopping_{false};
  std::mutex readyLock_;
  std::condition_variable readyChanged_;
  bool instanceReady_ = false;
  bool firstInstanceFailed_ = false;
  std::condition_variable reapNeeded_;
  bool reapPending_ = false;

  // Rules.
  std::vector<DevMonRule> rules_;
  std::vector<std::uintptr_t> ruleRegistrations_;
};

}  // namespace monitor_service
