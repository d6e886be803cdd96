#pragma once
// A display of the test's own (Xvfb picks a free number), a system-tray host on it, and Plavex
// started on a free loopback port with its debug output in a file. Plavex's exit codes.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plavex_e2e {

// Still running 3 s after it was told to end; ended by force.
constexpr int kExitNotEndedInTime = 2;
// Its window thread was stuck (a template's script that does not end).
constexpr int kExitWindowStuck = 3;

// A child process whose standard output and error go to a file; killed (SIGKILL) if still
// running when destroyed.
class Child {
 public:
  // extraFd >= 0 is handed to the child as descriptor 3.
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log,
        int extraFd = -1);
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

uint16_t freePort();
std::string readFile(const std::string& path);

class Server {
 public:
  // Starts Plavex with these arguments ("-p <port>" is added when args is empty).
  Server(const Display& display, std::vector<std::string> args = {});
  uint16_t port() const { return port_; }
  Child& process() { return *process_; }
  std::string log() const { return readFile(log_); }
  // Waits until the debug output holds text (or the process ended).
  bool logged(const std::string& text, int waitMs = 30000);
  // Ends it through its signal; the exit code.
  int stop(int signal = 15);

 private:
  uint16_t port_ = 0;
  std::string log_;
  std::unique_ptr<Child> process_;
};

}  // namespace plavex_e2e
