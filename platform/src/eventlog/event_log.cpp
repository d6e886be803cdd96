/*
 * Keeps one append-only text file per event source, with a UTC time stamp, a type word and the
 * text on each line. ReportEvent() writes a record and ReadEventLog() returns the texts alone,
 * relying on the single spaces the writer puts after the stamp and the type.
 */
#include "platform/event_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <fstream>

#include "platform/runtime_dir.h"

namespace platform {
namespace {

const char* typeName(EventType t) {
  switch (t) {
    case EventType::Error:
      return "error";
    case EventType::Warning:
      return "warning";
    default:
      return "information";
  }
}

}  // namespace

std::string EventLogPath(const std::string& source) {
  return RuntimeObjectPath("eventlog", source) + ".log";
}

bool ReportEvent(const std::string& source, EventType type, const std::string& text) {
  std::string path;
  try {
    path = EventLogPath(source);
  } catch (const std::exception&) {
    return false;
  }
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
  std::string line = std::string(stamp) + " " + typeName(type) + " ";
  // Line breaks become spaces because the reader takes each line as one record.
  for (char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
  line += '\n';
  // One write per record with O_APPEND, so records of concurrent writers never interleave.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ssize_t n;
  do {
    n = ::write(fd, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  return n == static_cast<ssize_t>(line.size());
}

std::vector<std::string> ReadEventLog(const std::string& source) {
  std::vector<std::string> out;
  // A file that cannot be opened gives an empty list, but an exception from EventLogPath() reaches
  // the caller, unlike in ReportEvent().
  std::ifstream in(EventLogPath(source));
  std::string line;
  while (std::getline(in, line)) {
    // Skip the time stamp and the type.
    auto a = line.find(' ');
    auto b = a == std::string::npos ? a : line.find(' ', a + 1);
    // "<stamp> error disk full" yields "disk full"; a line with fewer than two spaces is returned
    // whole.
    out.push_back(b == std::string::npos ? line : line.substr(b + 1));
  }
  return out;
}

}  // namespace platform
