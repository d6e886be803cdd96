#pragma once
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "device_io/IUnifiedDeviceMonitorConnector.h"
#include "foundation/TraceChannel.h"
#include "platform/guid.h"
#include "platform/named_pipe.h"

class UnifiedDeviceMonitorConnector : public IUnifiedDeviceMonitorConnector {
 public:
  static constexpr const char* kServiceName = "UnifiedDeviceMonitor";
  static constexpr const char* kCommandPipeName = "\\\\.\\pipe\\VLM_UnifiedDeviceMonitor";
  static constexpr const char* kNotificationPipePrefix = "\\\\.\\pipe\\VLM_udev_";

  UnifiedDeviceMonitorConnector();
  ~UnifiedDeviceMonitorConnector() override;

  void registerDeviceClass(const std::string& classText) override;
  void unregisterDeviceClass(const std::string& classText) override;
  void setDeviceChangeCallback(DeviceChangeCallback callback, void* user) override;
  void setConnectedCallback(ConnectedCallback callback, void* user) override;
  bool start() override;
  void stop() override;
  bool stopWithin(int timeoutMs) override;

  // The GUID text check: lower case, then the GUID's fields as hexadecimal numbers.
  static platform::GuidBytes ParseGuidText(const std::string& text);
  // pid "-" local time (YYYYMMDDTHHMMSS[.uuuuuu]) "-" random number.
  static std::u16string MakeClientIdentifier(long pid, const std::tm& local, long microseconds, int random);

  const std::u16string& ClientIdentifier() const { return clientId_; }

 private:
  bool running() const;
  // In a process other than the one that started it (a forked child).
  bool inherited() const;
  void letGoOfInherited();
  void waitForServiceRunning();
  void connectCommandPipe();
  void connectNotificationPipe();
  std::unique_ptr<platform::PipeClient> connectPipe(const std::u16string& name, platform::PipeAccess access);
  using Clock = std::chrono::steady_clock;
  static constexpr int kWriteTimeoutMs = 20000;

  void sendPipeMessage(platform::PipeClient& pipe, const std::u16string& text,
                       int timeoutMs = kWriteTimeoutMs);
  // "u" for each class, then "d"; each write waits up to writeTimeoutMs, and none past deadline.
  void sayGoodbye(int writeTimeoutMs, Clock::time_point deadline);
  void waitForThreadEnd(Clock::time_point deadline);
  std::u16string receivePipeMessage(platform::PipeClient& pipe);
  void EnumerateDevices(const std::string& classText);
  void NotificationThread();
  void report(const std::string& classText, const std::string& path, int kind);
  void closePipes();

  std::vector<std::string> classes_;
  DeviceChangeCallback deviceChange_ = nullptr;
  void* deviceChangeUser_ = nullptr;
  ConnectedCallback connected_ = nullptr;
  void* connectedUser_ = nullptr;
  std::unique_ptr<std::thread> thread_;
  pid_t owner_ = 0;  // the process that started the connection and the thread
  std::unique_ptr<platform::PipeClient> commandPipe_;
  std::unique_ptr<platform::PipeClient> notificationPipe_;
  std::u16string notificationPipeName_;
  std::u16string clientId_;
  // The user the service runs as; the command pipe's server must be it.
  long serviceUid_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> threadEnded_{false};
  // Devices reported present (class, path), so a broken pipe can report them removed.
  std::set<std::pair<std::string, std::string>> present_;
  TraceChannel trace_{"UnifiedDeviceMonitorConnector", TRACE_ERROR | TRACE_WARNING};
};
