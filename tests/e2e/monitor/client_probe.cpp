// A client process of the device monitor: starts a DeviceMonitor with a client that writes one
// line per call to the file given as argument; SIGTERM stops the monitor and ends the process.
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

#include "device_io/DeviceMonitor.h"

namespace {

class Recorder : public device_io::DeviceMonitorClient {
 public:
  explicit Recorder(const std::string& file) : out_(file, std::ios::app) {}
  void line(const std::string& text) {
    std::lock_guard<std::mutex> g(lock_);
    out_ << text << std::endl;
  }
  void OnDeviceArrival(const std::string& path, const device_io::DeviceInfo& info) override {
    line("arrival " + info.m_classText + " " + path);
  }
  void OnDeviceRemoval(const std::string& path) override { line("removal " + path); }
  void OnPowerSuspend() override { line("suspend"); }
  void OnPowerResume() override { line("resume"); }
  void OnMonitorConnected() override { line("connected"); }

 private:
  std::mutex lock_;
  std::ofstream out_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: monitor_client_probe OUTPUT\n");
    return 2;
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // before any thread starts

  Recorder recorder(argv[1]);
  device_io::DeviceMonitor monitor(&recorder);
  try {
    monitor.Start();
  } catch (const std::exception& e) {
    recorder.line(std::string("error ") + e.what());
    return 3;
  }
  int sig = 0;
  sigwait(&set, &sig);
  try {
    monitor.Stop();
  } catch (const std::exception& e) {
    recorder.line(std::string("error ") + e.what());
    return 4;
  }
  recorder.line("stopped");
  return 0;
}
