#pragma once
// The firmware's command interpreter as the vendor requests reach it: a command text (0xA8 OUT),
// the 6-byte status (0xA8 IN: busy, answer length, status, little-endian u16 each) and the answer
// (0xA9 IN). Thread-safe: control transfers may arrive on several threads.
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "sim/command_table.h"
#include "sim/scanner_context.h"

namespace sim {

constexpr size_t kMaxCommandLength = 256;
constexpr size_t kMaxAnswerLength = 1023;

class Firmware {
 public:
  Firmware(const CommandTable& commands, ScannerContext& scanner);

  // A command arrives; false when the firmware is busy and takes none (the request stalls).
  bool Submit(const uint8_t* text, size_t length);
  std::array<uint8_t, 6> ReadStatus();
  // Still working on a command (a new one is not taken).
  bool Busy() const;
  std::string Answer() const;

  // Runs f on the scanner's state between commands (no command runs meanwhile).
  template <class F>
  void Inspect(F&& f) {
    std::lock_guard<std::mutex> guard(lock_);
    f(scanner_);
  }

  // Fault: the firmware stays busy (every status read says so) until cleared.
  void SetStaysBusy(bool on);
  // Fault: every answer of the named command is stretched with blanks to length bytes (at most
  // kMaxAnswerLength), as a firmware that says more than the host expects; an empty name clears it.
  void SetLongAnswer(const std::string& command, size_t length);
  // Sees each command as a log may show it (secret arguments masked).
  void SetLogger(std::function<void(const std::string&)> logger);

 private:
  const CommandTable& commands_;
  ScannerContext& scanner_;
  mutable std::mutex lock_;
  CommandResult last_;
  uint32_t busyPolls_ = 0;
  bool staysBusy_ = false;
  std::string longCommand_;
  size_t longLength_ = 0;
  std::function<void(const std::string&)> logger_;
};

}  // namespace sim
