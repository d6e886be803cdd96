/*
 * Starts a child program and tracks it to its end. Create checks the file, builds the argument and
 * environment arrays, forks, and learns over a close-on-exec pipe whether execve worked, so a
 * failed start comes back as an error without a Process object. Wait then polls for the exit and
 * records the code; the destructor leaves a child not yet collected to a background thread.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace platform {
namespace {

void closeInheritedDescriptors(int keep) {
  // Nothing but 0, 1, 2 (and the exec report pipe, close-on-exec) reaches the child.
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != keep) ::close(fd);
}

}  // namespace

ErrorCode Process::Create(const std::vector<std::string>& argv, std::unique_ptr<Process>& out,
                          const ProcessOptions& options) {
  const auto& extraEnvironment = options.extraEnvironment;
  if (argv.empty() || argv[0].empty()) return err::kInvalidParameter;
  if (::access(argv[0].c_str(), F_OK) != 0) return err::kFileNotFound;
  if (::access(argv[0].c_str(), X_OK) != 0) return err::kAccessDenied;

  // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envStore;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const auto& x : extraEnvironment) {
      auto eq = x.find('=');
      // Compares up to and including the '=': with the extra entry "PATH=/x" the first 5
      // characters match an inherited "PATH=/bin", which is dropped, while "PATHEXT=1" stays.
      if (eq != std::string::npos && entry.compare(0, eq + 1, x, 0, eq + 1) == 0) replaced = true;
    }
    if (!replaced) envStore.push_back(entry);
  }
  for (const auto& x : extraEnvironment) envStore.push_back(x);
  std::vector<char*> env;
  for (auto& e : envStore) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);

  // A successful execve closes the write end and the read below returns 0 bytes; a failed one
  // sends its errno as a whole int. The parent has to close its own write end first, or the read
  // would never see the end.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return ErrorFromErrno(errno);
  pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    return ErrorFromErrno(e);
  }
  if (pid == 0) {
    ::close(report[0]);
    closeInheritedDescriptors(report[1]);
    if (options.newSession) ::setsid();
    ::execve(args[0], args.data(), env.data());
    int e = errno;
    ssize_t n = ::write(report[1], &e, sizeof e);
    (void)n;
    ::_exit(127);
  }
  ::close(report[1]);
  int childErr = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &childErr, sizeof childErr);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof childErr)) {
    // The failed child is collected here, since no Process will exist to do it later.
    int status;
    ::waitpid(pid, &status, 0);
    return ErrorFromErrno(childErr);
  }
  out.reset(new Process(pid));
  return err::kSuccess;
}

Process::~Process() {
  if (!ended_) {
    // Reap it later without blocking anyone: a small detached waiter.
    pid_t pid = pid_;
    std::thread([pid] {
      int status;
      ::waitpid(pid, &status, 0);
    }).detach();
  }
}

bool Process::Wait(int timeoutMs) {
  if (ended_) return true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      ended_ = true;
      // A child killed by signal 9 is recorded as 137 (128 + 9).
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return true;
    }
    if (r < 0 && errno != EINTR) {
      ended_ = true;
      return true;
    }
    // A limit of 0 makes this a single check; a negative one never gives up.
    if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace platform
