/*
 * Runs command texts against the scanner's state and keeps the last result for collection. Submit
 * takes a command, ReadStatus tells whether it is busy or how long the answer is, and Answer gives
 * the text. A command can ask for a number of busy polls; until ReadStatus has counted them down,
 * Submit turns new commands away and Answer stays empty.
 */
#include "sim/firmware.h"

namespace sim {

std::string ScannerContext::SerialNumber() const {
  auto stored = state.GetText("sn");
  return stored ? *stored : usbSerial;
}

Firmware::Firmware(const CommandTable& commands, ScannerContext& scanner)
    : commands_(commands), scanner_(scanner) {}

// Returns false only while busy. A refused or unknown command returns true and leaves its refusal
// as the last result.
bool Firmware::Submit(const uint8_t* text, size_t length) {
  std::string command(reinterpret_cast<const char*>(text), length);
  std::string leadName, leadArgument;
  SplitCommand(command, &leadName, &leadArgument);
  // Looked up before trimming, because raw data may rightly end in a zero or line-end byte.
  const CommandEntry* lead = commands_.Find(leadName);
  // A terminator sent along with the text is not part of the command; raw data keeps every byte.
  while (!(lead && lead->binaryData) && !command.empty() &&
         (command.back() == '\0' || command.back() == '\r' || command.back() == '\n'))
    command.pop_back();
  std::function<void(const std::string&)> logger;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (staysBusy_ || busyPolls_ > 0) return false;
    // Copied so that it can be called without the lock; a logger that calls back into this object
    // would otherwise deadlock.
    logger = logger_;
  }
  if (logger) logger(commands_.Masked(command));
  std::string name, argument;
  // Split again because trimming can change the name: "v\r" matches no command, "v" does.
  SplitCommand(command, &name, &argument);
  CommandResult result;
  if (command.empty() || length > kMaxCommandLength) {
    result = Refuse("bad command");
  } else if (const CommandEntry* e = commands_.Find(name)) {
    // Commands run one at a time, as on the scanner's single command processor.
    std::lock_guard<std::mutex> guard(lock_);
    // The handler runs with the lock held, so it must not call the locking methods of this class.
    result = e->run(scanner_, argument);
    scanner_.stream.CommandRan();
    if (!longCommand_.empty() && name == longCommand_ && result.answer.size() < longLength_)
      result.answer.resize(longLength_, ' ');
    if (result.answer.size() > kMaxAnswerLength) result.answer.resize(kMaxAnswerLength);
    last_ = result;
    busyPolls_ = result.busyPolls;
    return true;
  } else {
    result = Refuse("unknown command");
  }
  std::lock_guard<std::mutex> guard(lock_);
  last_ = result;
  busyPolls_ = 0;
  return true;
}

std::array<uint8_t, 6> Firmware::ReadStatus() {
  std::lock_guard<std::mutex> guard(lock_);
  uint16_t busy = 0, answer = 0, status = 0;
  if (staysBusy_) {
    busy = 1;
  } else if (busyPolls_ > 0) {
    // With 2 busy polls, two status reads report busy and the third gives the answer's length.
    --busyPolls_;
    busy = 1;
  } else {
    answer = static_cast<uint16_t>(last_.answer.size());
    status = last_.status;
  }
  // Three 16-bit values, low byte first: an answer of 300 bytes is sent as 0x2C, 0x01.
  return {static_cast<uint8_t>(busy),   static_cast<uint8_t>(busy >> 8),
          static_cast<uint8_t>(answer), static_cast<uint8_t>(answer >> 8),
          static_cast<uint8_t>(status), static_cast<uint8_t>(status >> 8)};
}

bool Firmware::Busy() const {
  std::lock_guard<std::mutex> guard(lock_);
  return staysBusy_ || busyPolls_ > 0;
}

std::string Firmware::Answer() const {
  std::lock_guard<std::mutex> guard(lock_);
  return busyPolls_ > 0 || staysBusy_ ? std::string() : last_.answer;
}

void Firmware::SetStaysBusy(bool on) {
  std::lock_guard<std::mutex> guard(lock_);
  staysBusy_ = on;
}

void Firmware::SetLongAnswer(const std::string& command, size_t length) {
  std::lock_guard<std::mutex> guard(lock_);
  longCommand_ = command;
  longLength_ = length < kMaxAnswerLength ? length : kMaxAnswerLength;
}

void Firmware::SetLogger(std::function<void(const std::string&)> logger) {
  std::lock_guard<std::mutex> guard(lock_);
  logger_ = std::move(logger);
}

}  // namespace sim
