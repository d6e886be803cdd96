#pragma once
// An in-process trace viewer for the tests: the mailslot "548TRACE" and the window marker
// "ZtqTraceWindow" in the test's own runtime folder. A thread of its own takes the messages off
// the mailslot at once, so writers never meet a full queue.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/mailslot.h"
#include "platform/window_marker.h"

namespace ftest {

class Viewer {
 public:
  // udpPort >= 0 also receives records of remote channels (0 = any free port).
  explicit Viewer(int udpPort = -1);
  ~Viewer();
  bool IsValid() const { return server_.IsValid() && marker_.IsValid(); }
  int UdpPort() const { return server_.UdpPort(); }
  // The next message as raw bytes; empty after the time-out.
  std::vector<uint8_t> NextBytes(int timeoutMs = 20000);
  // The next message decoded from UTF-16LE; "<none>" after the time-out.
  std::u16string Next(int timeoutMs = 20000);
  void Close();

 private:
  void Receive();

  platform::MailslotServer server_;
  platform::WindowMarker marker_;
  std::mutex lock_;
  std::condition_variable arrived_;
  std::deque<std::vector<uint8_t>> queue_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

std::u16string U16(const std::string& ascii);
std::string Narrow(const std::u16string& text);
std::vector<uint8_t> Utf16LeBytes(const std::u16string& text);
// True when text starts with a 23-character time stamp "YYYY-MM-DD_HH:MM:SS.mmm" and a blank.
bool HasTimeStamp(const std::u16string& text);
// The message with its time stamp replaced by "<ts>" (the message itself when it has none).
std::u16string WithoutTimeStamp(const std::u16string& text);
// "/TYPE=xx Thread:0x<this thread>    "
std::u16string TypePart(int type);

constexpr const char16_t* kSync = u"_______________________ UNKNOWN /DISCONNECT";

}  // namespace ftest
