#pragma once
// A display of the test's own (Xvfb picks a free number), a system-tray host on it, and Plavex
// started on a loopback port of its own with its debug output in a file. Plavex's exit codes.
#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TcpClient.h"
#include "orva_test/reserved_port.h"

namespace plavex_e2e {

// Still running 3 s after it was told to end; ended by force.
constexpr int kExitNotEndedInTime = 2;
// Its window thread was stuck (a template's script that does not end).
constexpr int kExitWindowStuck = 3;

// The open-descriptor limit a child starts with.
struct DescriptorLimit {
  rlim_t soft, hard;
};

// A child process whose standard output and error go to a file; killed (SIGKILL) if still
// running when destroyed.
class Child {
 public:
  // extraFd >= 0 is handed to the child as descriptor 3.
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log,
        int extraFd = -1, std::optional<DescriptorLimit> files = std::nullopt);
  ~Child();
  pid_t pid() const { return pid_; }
  // Exit code (128 + signal for a signal) once ended within waitMs, else -1.
  int wait(int waitMs);
  bool running();
  void signal(int number);

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

class Display {
 public:
  // Without the tray host the display has no system tray.
  explicit Display(bool withTray = true);
  ~Display();
  const std::string& name() const { return name_; }
  bool ready() const { return ready_; }

 private:
  std::unique_ptr<Child> xvfb_;
  std::unique_ptr<Child> tray_;
  std::string name_;
  bool ready_ = false;
};

std::string readFile(const std::string& path);

class Server {
 public:
  // Starts Plavex with these arguments ("-p <port>" of a port of its own when args is empty; else
  // the caller holds the port it gives).
  Server(const Display& display, std::vector<std::string> args = {},
         std::optional<DescriptorLimit> files = std::nullopt);
  uint16_t port() const { return port_; }
  Child& process() { return *process_; }
  std::string log() const { return readFile(log_); }
  // Waits until the debug output holds text (or the process ended).
  bool logged(const std::string& text, int waitMs = 30000);
  // Ends it through its signal; the exit code.
  int stop(int signal = 15);

 private:
  std::optional<orva_test::ReservedPort> reserved_;
  uint16_t port_ = 0;
  std::string log_;
  std::unique_ptr<Child> process_;
};

extern const char kNoTemplateReply[];

std::string requestReply(plavex_client::TcpClient& client, const std::string& request);
// A template file of the test's own; its URL.
std::string writeTemplate(const std::string& name, const std::string& html);
// The resident memory of a process in kB, from its status file.
long residentKb(pid_t pid);
// The processor time a process has used so far, user and system, in ms.
long cpuMs(pid_t pid);

// A server of its own with these options and a port of its own; ready once it serves.
struct OwnServer {
  explicit OwnServer(const std::vector<std::string>& options,
                     std::optional<DescriptorLimit> files = std::nullopt);
  bool ready();
  void connect(plavex_client::TcpClient& client);

  Display display;
  orva_test::ReservedPort reserved;
  uint16_t port;
  std::unique_ptr<Server> server;
};

// Holds the window thread of a server of "-c 2" for good: once `waiting` holds the second
// place and was served, `looping` loads a template whose script never ends.
void holdWindowThread(OwnServer& own, plavex_client::TcpClient& looping, plavex_client::TcpClient& waiting,
                      std::string* templateUrl = nullptr);

}  // namespace plavex_e2e
