#pragma once
// The open mailslot of a trace channel. Shared, so a record being written keeps its handle while
// another thread reconnects the channel.
#include <string>

#include "platform/mailslot.h"

namespace trace_detail {

class Connection {
 public:
  explicit Connection(platform::MailslotClient client) : client_(std::move(client)) {}
  bool IsValid() const { return client_.IsValid(); }
  // One message, UTF-16LE, no terminator.
  bool Write(const std::u16string& message);

 private:
  platform::MailslotClient client_;
};

// The trace viewer's window class and mailslot.
constexpr const char* kViewerWindowClass = "ZtqTraceWindow";
constexpr const char16_t* kMailslotPattern = u"\\\\%1%\\mailslot\\548TRACE";

// The line sent twice on every connect, in place of a time-stamped record.
constexpr const char16_t* kSyncLine = u"_______________________ UNKNOWN /DISCONNECT";

// "YYYY-MM-DD_HH:MM:SS.mmm" of the current local time.
std::u16string TimeStamp();

}  // namespace trace_detail
