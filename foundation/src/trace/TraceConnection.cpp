/*
 * Turns a UTF-16 message into bytes for a single mailslot write and builds the time stamp that
 * starts a record.
 */
#include "TraceConnection.h"

#include <cstdio>
#include <vector>

#include "platform/clock.h"

namespace trace_detail {

bool Connection::Write(const std::u16string& message) {
  std::vector<uint8_t> bytes;
  bytes.reserve(message.size() * 2);
  for (char16_t c : message) {
    // Low byte first whatever the host's byte order: U+20AC becomes AC 20.
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return client_.Write(bytes.data(), bytes.size());
}

std::u16string TimeStamp() {
  const platform::LocalTime t = platform::GetLocalTime();
  char text[64];
  // Microseconds are cut to milliseconds, not rounded: 42999 gives 042.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d_%02d:%02d:%02d.%03d", t.year % 10000, t.month, t.day,
                t.hour, t.minute, t.second, t.microsecond / 1000);
  std::u16string out;
  for (const char* p = text; *p; ++p) out.push_back(static_cast<char16_t>(*p));
  return out;
}

}  // namespace trace_detail
