#pragma once
// A command-level scanner for the user-interface parts and the initialisation: the status
// register ("ds"), the housing LEDs ("sl"), the display's busy answers, queued touch reports
// ("tr"), the key answer ("fk") and every picture sent over bulk output. Safe to use from a part's
// own thread.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "device_test/FakeScanner.h"

namespace device_test {

class PartScanner : public FakeScanner {
 public:
  explicit PartScanner(const std::string& version, const std::string& serial = "SN0001")
      : FakeScanner(version, serial) {
    auto base = fallback;
    fallback = [this, base](const std::string& c) {
      device_io_test::Reply reply;
      return handle(c, &reply) ? reply : base(c);
    };
  }

  uint32_t status = 0;                         // "ds"
  uint32_t leds = 0;                           // what "sl" answers
  uint32_t keys = 0;                           // what "fk" answers
  std::deque<std::string> busyAnswers;         // "tft 80" answers before "0 0"
  std::deque<std::string> touchReports;        // "tr" answers before ""
  std::vector<std::vector<uint8_t>> pictures;  // bytes of each SendBuffer call
  int sendResult = 0;                          // result of SendBuffer
  int failSendAt = -1;                         // the SendBuffer call (0-based) that fails with sendResult

  using FakeScanner::ExecuteCmd;
  int ExecuteCmd(const uint8_t* command, uint32_t length, uint8_t* status, int32_t format, void* out,
                 uint32_t outSize) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return FakeScanner::ExecuteCmd(command, length, status, format, out, outSize);
  }
  int ExecuteCmd(const char* command, uint8_t* status, int32_t format, void* answer,
                 uint32_t answerSize) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return ScriptedTransport::ExecuteCmd(command, status, format, answer, answerSize);
  }
  int SendBuffer(int stream, const uint8_t* data, uint32_t length, uint32_t* sent) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    int call = calls_++;
    if (stream != 3 || (failSendAt >= 0 && call >= failSendAt)) return sendResult ? sendResult : -1;
    pictures.emplace_back(data, data + length);
    if (sent) *sent = length;
    return 0;
  }

  // The commands sent so far, from index `from` on.
  std::vector<std::string> Sent(size_t from = 0) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return std::vector<std::string>(sent.begin() + static_cast<long>(std::min(from, sent.size())),
                                    sent.end());
  }
  size_t Mark() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return sent.size();
  }
  void Queue(const std::string& report) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    touchReports.push_back(report);
  }

 private:
  bool handle(const std::string& c, device_io_test::Reply* reply) {
    char text[32];
    if (c == "ds" || c == "sl" || c == "fk") {
      std::snprintf(text, sizeof text, "%x", c == "ds" ? status : c == "sl" ? leds : keys);
      *reply = {0, 0, text};
      return true;
    }
    if (c.compare(0, 3, "ds ") == 0) {
      status = static_cast<uint32_t>(std::strtoul(c.c_str() + 3, nullptr, 16));
      *reply = {0, 0, ""};
      return true;
    }
    if (c == "tft 80") {
      std::string answer = busyAnswers.empty() ? "0 0" : busyAnswers.front();
      if (!busyAnswers.empty()) busyAnswers.pop_front();
      *reply = {0, 0, answer};
      return true;
    }
    if (c == "tr") {
      std::string answer = touchReports.empty() ? "" : touchReports.front();
      if (!touchReports.empty()) touchReports.pop_front();
      *reply = {0, 0, answer};
      return true;
    }
    // Commands the parts send without looking at an answer succeed quietly.
    static const char* const quiet[] = {"sl ", "sx ", "tft ", "beep ", "bvol ",
                                        "km ", "ic ", "cc ",  "tsi ",  "res"};
    for (const char* q : quiet) {
      if (c.compare(0, std::strlen(q), q) == 0) {
        *reply = {0, 0, ""};
        return true;
      }
    }
    return false;
  }

  std::recursive_mutex lock_;
  int calls_ = 0;
};

}  // namespace device_test
