/*
 * Keeps each service's state on disk, where the controlling programs and the host process both
 * reach it. Configuration is stored as key=value lines and status as one line of numbers, and both
 * are written by replacing the file. The readers take no lock themselves; callers that check and
 * then write hold a StatusLock around both steps. ProcessAlive lets a caller test whether the
 * process named in a status still runs.
 */
#include "service/service_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/runtime_dir.h"
#include "runtime/replace_file.h"

namespace platform::svc::files {
namespace {

std::string base(const std::string& name) {
  std::string dir = RuntimeSubDir("services");
  ::chmod(dir.c_str(), 0700);
  return dir + "/" + EscapeObjectName(name);
}

// A line break inside a value would be read back as the start of another key=value line, so
// WriteConfig refuses such values.
bool plainLine(const std::string& s) {
  return s.find('\n') == std::string::npos && s.find('\r') == std::string::npos;
}

ErrorCode replaceFile(const std::string& path, const std::string& text) {
  switch (ReplaceFileContent(path, text, 0666, false)) {
    case ReplaceResult::kOk:
      return err::kSuccess;
    case ReplaceResult::kWriteFailed:
      return err::kAccessDenied;
    case ReplaceResult::kRenameFailed:
      break;
  }
  // errno still belongs to the failed rename here; a call placed before this line could overwrite
  // it.
  return ErrorFromErrno(errno);
}

}  // namespace

std::string ConfigPath(const std::string& name) {
  return base(name) + ".conf";
}
std::string StatusPath(const std::string& name) {
  return base(name) + ".status";
}
std::string LockPath(const std::string& name) {
  return base(name) + ".lock";
}
std::string ControlSocketPath(const std::string& name) {
  return base(name) + ".ctl";
}

ErrorCode WriteConfig(const ServiceConfig& c) {
  std::ostringstream o;
  if (!plainLine(c.name) || !plainLine(c.displayName)) return err::kInvalidParameter;
  o << "name=" << c.name << "\n"
    << "display=" << c.displayName << "\n"
    << "type=" << c.serviceType << "\n"
    << "start=" << c.startType << "\n"
    << "error=" << c.errorControl << "\n"
    << "account=" << c.accountUid << "\n";
  for (const auto& a : c.command) {
    if (!plainLine(a)) return err::kInvalidParameter;
    o << "command=" << a << "\n";
  }
  for (const auto& d : c.dependencies) {
    if (!plainLine(d)) return err::kInvalidParameter;
    o << "depends=" << d << "\n";
  }
  return replaceFile(ConfigPath(c.name), o.str());
}

// Fills a local configuration and copies it to out only at the end, so a failure leaves out
// untouched. Lines with unknown keys or without '=' are skipped.
ErrorCode ReadConfig(const std::string& name, ServiceConfig& out) {
  std::ifstream in(ConfigPath(name), std::ios::binary);
  if (!in) return err::kServiceDoesNotExist;
  ServiceConfig c;
  std::string line;
  while (std::getline(in, line)) {
    // Only the first '=' separates, so "command=a=b" yields the value "a=b".
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    try {
      if (key == "name")
        c.name = value;
      else if (key == "display")
        c.displayName = value;
      else if (key == "type")
        c.serviceType = static_cast<std::uint32_t>(std::stoul(value));
      else if (key == "start")
        c.startType = static_cast<std::uint32_t>(std::stoul(value));
      else if (key == "error")
        c.errorControl = static_cast<std::uint32_t>(std::stoul(value));
      else if (key == "account")
        c.accountUid = static_cast<uid_t>(std::stoul(value));
      else if (key == "command")
        c.command.push_back(value);
      else if (key == "depends")
        c.dependencies.push_back(value);
    } catch (const std::exception&) {
      return err::kInvalidParameter;
    }
  }
  // The file must name the very service that was asked for; otherwise it counts as not installed.
  if (c.name != name) return err::kServiceDoesNotExist;
  out = c;
  return err::kSuccess;
}

// Blocks until the lock is free. O_CLOEXEC matters because flock belongs to the open file, which a
// started program would otherwise inherit and keep locked after this object is gone.
StatusLock::StatusLock(const std::string& name)
    : fd_(::open(LockPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
  if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

StatusLock::~StatusLock() {
  if (fd_ >= 0) ::close(fd_);
}

ServiceStatus ReadStatus(const std::string& name) {
  ServiceStatus s;
  std::ifstream in(StatusPath(name));
  if (!in) return s;
  long long pid = 0;
  in >> s.serviceType >> s.currentState >> s.controlsAccepted >> s.win32ExitCode >>
      s.serviceSpecificExitCode >> s.checkPoint >> s.waitHint >> pid;
  // A short or garbled line gives a default status and not one filled halfway.
  if (!in) return ServiceStatus{};
  s.processId = static_cast<pid_t>(pid);
  return s;
}

ErrorCode WriteStatus(const std::string& name, const ServiceStatus& s) {
  std::ostringstream o;
  o << s.serviceType << ' ' << s.currentState << ' ' << s.controlsAccepted << ' ' << s.win32ExitCode << ' '
    << s.serviceSpecificExitCode << ' ' << s.checkPoint << ' ' << s.waitHint << ' ' << s.processId << '\n';
  return replaceFile(StatusPath(name), o.str());
}

bool ProcessAlive(pid_t pid) {
  if (pid <= 0) return false;
  // Other errors, such as EPERM, mean that the process exists but may not be signalled.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  // A child nobody has reaped yet is a zombie: it has ended.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all;
  std::getline(stat, all);
  // The program name stands in parentheses and may itself contain ')' or spaces, so the last ')'
  // is the one that counts. In "42 (a) b) Z 1" the state letter is two places after it.
  auto close = all.rfind(')');
  if (close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'Z') return false;
  return true;
}

}  // namespace platform::svc::files
