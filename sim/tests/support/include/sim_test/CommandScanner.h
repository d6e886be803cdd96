#pragma once
// One simulated scanner of a model driven command by command, as the vendor requests would; a
// second object with the same serial is the same scanner plugged again (its stored data comes back).
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "foundation/AccessWords.h"
#include "sim/usb_scanner.h"

namespace sim_test {

struct Reply {
  uint16_t status;
  std::string answer;
};

class Scanner {
 public:
  Scanner(const std::string& model, const std::string& serial) {
    sim::ScannerConfig config;
    config.model = sim::FindModel(model);
    config.serial = serial;
    usb = std::make_unique<sim::UsbScanner>(config);
    usb->firmware().SetLogger([this](const std::string& line) { log.push_back(line); });
  }
  Reply run(const std::string& command) {
    auto& fw = usb->firmware();
    EXPECT_TRUE(fw.Submit(reinterpret_cast<const uint8_t*>(command.data()), command.size())) << command;
    auto s = fw.ReadStatus();
    return {uint16_t(s[4] | s[5] << 8), fw.Answer()};
  }
  bool ok(const std::string& command) { return run(command).status == 0; }
  void level(int n) { ASSERT_EQ(0, run("pw " + access_words::LevelWord(n)).status); }
  const std::array<uint8_t, 256>& registers() { return usb->context().registers; }
  std::unique_ptr<sim::UsbScanner> usb;
  std::vector<std::string> log;
};

}  // namespace sim_test
