/*
 * Both ExecuteCmd overloads take one path: the command is logged in sent, looked up in script,
 * then offered to fallback, and the chosen text goes through Device::ConvertAnswer in the caller's
 * format. Tests steer the object through its public fields and read the log and counters
 * afterwards. Init has to succeed before ReadBlock or stream() can be used, because it opens the
 * transport and creates its one stream; Exit undoes both. The acquisition calls just return fixed
 * values.
 */
#pragma once
// A transport for unit tests of the layers above device_io: it records every command and answers
// from a script (exact command text -> transport result, status byte, answer text).
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "device_io/Device.h"

namespace device_io_test {

// Tests fill this by position, as in {0, 0, "42"}, so the order of the fields matters.
struct Reply {
  int result = 0;
  uint8_t status = 0;
  std::string answer;
};

class ScriptedTransport : public device_io::Device {
 public:
  explicit ScriptedTransport(
      const std::string& path = "\\\\?\\usb#vid_7a2e&pid_0103#TEST1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}")
      : Device(path) {}

  // Replies by exact command; `fallback` answers everything else (default: empty answer, success).
  std::map<std::string, Reply> script;
  std::function<Reply(const std::string&)> fallback;
  std::vector<std::string> sent;
  int initResult = 0;
  bool highSpeed = true;
  int inits = 0, exits = 0;
  int exitResult = 0;  // what Exit answers; it closes all the same

  int Init() override {
    ++inits;
    // A failed Init is still counted, but opens nothing and creates no stream.
    if (initResult != 0) return initResult;
    open_ = true;
    // A second Init without an Exit keeps the existing entry and whatever a test has set on it.
    if (streams_.empty()) streams_.resize(1);
    return 0;
  }
  int Exit() override {
    ++exits;
    open_ = false;
    // Destroys the entry, so a reference taken from stream() must not be used after Exit.
    streams_.clear();
    return exitResult;
  }
  bool IsHighSpeed() override { return highSpeed; }
  int Reserved7() override { return 0; }
  using Device::ExecuteCmd;
  int ExecuteCmd(const uint8_t* command, uint32_t length, uint8_t* status, int32_t format, void* answer,
                 uint32_t answerSize) override {
    std::string text(reinterpret_cast<const char*>(command), length);
    // Logged before the lookup, so failed and unscripted commands appear too, as do those sent
    // while closed.
    sent.push_back(text);
    Reply reply;
    // find adds no entry; operator[] would insert an empty success that hides fallback the next
    // time.
    auto it = script.find(text);
    if (it != script.end())
      reply = it->second;
    else if (fallback)
      reply = fallback(text);
    // Any nonzero result reaches the caller as -1, with status and answer left unwritten.
    if (reply.result != 0) return -1;
    if (status) *status = reply.status;
    // A scripted success can still fail here, for instance when the text does not fit; status is
    // already set by then.
    return ConvertAnswer(reinterpret_cast<const uint8_t*>(reply.answer.data()),
                         static_cast<uint32_t>(reply.answer.size()), format, answer, answerSize);
  }
  int ExecuteCmd(const char* command, uint8_t* status, int32_t format, void* answer,
                 uint32_t answerSize) override {
    return ExecuteCmd(reinterpret_cast<const uint8_t*>(command), static_cast<uint32_t>(std::strlen(command)),
                      status, format, answer, answerSize);
  }
  int WriteBlock(uint32_t, const uint8_t*, uint32_t) override { return -1; }
  int ReadBlock(uint32_t offset, uint8_t* destination, uint32_t length) override {
    if (!open_ || offset + length > sizeof registers) return -1;
    std::memcpy(destination, registers + offset, length);
    return 0;
  }
  int GetInterfaceInfo(device_io::InterfaceInfo* info) override {
    if (!info) return -1;
    info->interfaceType = device_io::INTERFACE_USB;
    return 0;
  }
  int Reserved19() override { return -1; }
  int Config(int, int32_t, int32_t) override { return -1; }
  int AcquireEndless(int) override { return -1; }
  int AcquireSquence(int, bool) override { return -1; }
  int AcquireImage(int) override { return -1; }
  int Reserved24() override { return 0; }
  int Reserved25(int, bool) override { return 0; }
  int StopAcqusition(int) override { return -1; }
  int WaitforImageEnd(int) override { return -1; }
  int WaitForSequenceEnd(int) override { return -1; }
  int ReleaseBuffers(int) override { return -1; }
  int SendBuffer(int, const uint8_t*, uint32_t, uint32_t*) override { return -1; }
  uint32_t GetActualImage(int) override { return 0; }
  int GetLastNumber(int) override { return -1; }
  int32_t GetHandle() override { return 0; }
  char* GetInfoText(char* text, int) override { return text; }
  bool Reserved41() override { return true; }

  // at() throws when no stream exists, that is before Init or after Exit.
  device_io::StreamEntry& stream() { return streams_.at(0); }
  uint8_t registers[256] = {};
};

}  // namespace device_io_test
