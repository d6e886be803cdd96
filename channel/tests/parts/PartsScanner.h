#pragma once
// The command-level fake scanner for the channel parts: scripted answers, the access level of the
// last "pw", and an optional refusal (status byte set) of the n-th command sent.
#include <string>
#include <vector>

#include "device_test/FakeScanner.h"
#include "foundation/AccessWords.h"

namespace parts_test {

class PartsScanner : public device_test::FakeScanner {
 public:
  PartsScanner() : FakeScanner("V85.45") { sent.clear(); }

  int refuseAt = -1;  // index into sent of the command to refuse

  int ExecuteCmd(const uint8_t* command, uint32_t length, uint8_t* status, int32_t format, void* out,
                 uint32_t outSize) override {
    if (static_cast<int>(sent.size()) == refuseAt) {
      sent.emplace_back(reinterpret_cast<const char*>(command), length);
      if (status) *status = 1;
      return 0;
    }
    return FakeScanner::ExecuteCmd(command, length, status, format, out, outSize);
  }
  using FakeScanner::ExecuteCmd;

  void answer(const std::string& command, const std::string& text) { script[command] = {0, 0, text}; }
};

// "pw <word of level n>"; level 0 is "pw ".
inline std::string pw(int level) {
  return "pw " + access_words::LevelWord(level);
}

inline std::string guard(access_words::Secret which) {
  return access_words::Get(which);
}

}  // namespace parts_test
