/*
 * Starts a daemon as a child process, polls its socket until it answers, and later ends and reaps
 * it. Outside the fork itself, pid_ is above 0 only while a child is left to reap, so Stop and
 * Kill may be called again.
 */
#include "devhost_daemon/daemon_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/devhost_wire.h"
#include "platform/seqpacket.h"

namespace devhost_daemon {

bool DaemonAnswers() {
  return platform::SeqpacketConnect(platform::devwire::SocketPath()).Valid();
}

DaemonProcess::DaemonProcess(const std::string& program, const std::vector<std::string>& arguments,
                             int timeoutMs) {
  std::vector<std::string> args = {program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  // argv points into args, which must not change from here on.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!DaemonAnswers()) {
    int status;
    // A failed execv shows up here too: the child exits with 127 and is reaped.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error(program + " ended before it served");
    }
    if (std::chrono::steady_clock::now() > deadline) {
      // The destructor does not run when the constructor throws, so the child is ended here.
      Kill();
      throw std::runtime_error(program + " did not serve in time");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

DaemonProcess::~DaemonProcess() {
  Stop();
}

// Returns the raw wait status, so exit code 1 comes back as 256, or -1 without a child.
int DaemonProcess::Stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return status;
}

void DaemonProcess::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace devhost_daemon
