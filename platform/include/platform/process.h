#pragma once
// Child processes started from an argument vector (never through a shell). The child inherits
// no descriptor but standard input, output and error, and the caller's environment and folder.
#include <sys/types.h>
#include <memory>
#include <string>
#include <vector>

#include "platform/ipc_errors.h"

namespace platform {

struct ProcessOptions {
  // NAME=value entries added to (or replacing those of) the caller's environment.
  std::vector<std::string> extraEnvironment;
  // Runs the child in a session of its own (a service that outlives its starter's terminal).
  bool newSession = false;
};

class Process {
 public:
  // argv[0] is the program's path. err::kFileNotFound when it does not exist,
  // err::kAccessDenied when it cannot be run.
  static ErrorCode Create(const std::vector<std::string>& argv, std::unique_ptr<Process>& out,
                          const ProcessOptions& options = {});
  // Forgets the child without waiting; it keeps running and is reaped by nobody in particular.
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t Id() const { return pid_; }
  // True when the process ended within timeoutMs (-1: no limit).
  bool Wait(int timeoutMs);
  // Exit code once ended (a signal gives 128 + its number).
  int ExitCode() const { return exitCode_; }

 private:
  explicit Process(pid_t pid) : pid_(pid) {}
  pid_t pid_;
  bool ended_ = false;
  int exitCode_ = -1;
};

}  // namespace platform
