#pragma once
// The system event log: one file per event source, <runtime>/eventlog/<source>.log, one record
// a line ("<UTC time> <type> <text>"). Line breaks inside a text are kept out of the file.
#include <string>
#include <vector>

namespace platform {

enum class EventType { Error, Warning, Information };

// Appends one record; false when the log cannot be written.
bool ReportEvent(const std::string& source, EventType type, const std::string& text);

// Path of a source's log file.
std::string EventLogPath(const std::string& source);
// The texts of a source's records, oldest first (tests and tools).
std::vector<std::string> ReadEventLog(const std::string& source);

}  // namespace platform
