#pragma once
// orva-devhost as a child process (tests, benchmarks, the demo): started for the current runtime
// folder, ready once its socket answers; ended with SIGTERM and waited for.
#include <sys/types.h>

#include <string>
#include <vector>

namespace devhost_daemon {

class DaemonProcess {
 public:
  // program: path of orva-devhost. Throws std::runtime_error when it does not serve within
  // timeoutMs.
  DaemonProcess(const std::string& program, const std::vector<std::string>& arguments = {},
                int timeoutMs = 20000);
  ~DaemonProcess();
  DaemonProcess(const DaemonProcess&) = delete;
  DaemonProcess& operator=(const DaemonProcess&) = delete;

  pid_t pid() const { return pid_; }
  // SIGTERM and wait; the exit status (as waitpid gives it), or -1 when already stopped.
  int Stop();
  // SIGKILL and wait (a daemon that dies).
  void Kill();

 private:
  pid_t pid_ = -1;
};

// True once a daemon answers on the runtime folder's socket.
bool DaemonAnswers();

}  // namespace devhost_daemon
