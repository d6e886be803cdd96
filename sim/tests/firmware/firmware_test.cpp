/*
 * Drives a simulated scanner's firmware as a host does: command bytes go in through Submit, a
 * six-byte status comes back, and the answer text is read after it. The fixture gives each test
 * its own scanner and collects the firmware's log lines. The tests without the fixture cover the
 * command table, the scanner's configuration and its USB descriptors.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "foundation/AccessWords.h"
#include "orva_test/env.h"
#include "sim/firmware.h"
#include "sim/usb_scanner.h"

namespace {

struct Exchange {
  uint16_t busy, answerLength, status;
  std::string answer;
};

class FirmwareTest : public ::testing::Test {
 protected:
  FirmwareTest() {
    sim::ScannerConfig config;
    // The lower-case name has to resolve too, since a null model makes the UsbScanner constructor
    // throw.
    config.model = sim::FindModel("halvik_12");
    config.serial = "T0001";
    scanner = std::make_unique<sim::UsbScanner>(config);
    scanner->firmware().SetLogger([this](const std::string& line) { log.push_back(line); });
  }
  // The status is three 16-bit words, low byte first: busy, answer length, status. The length is
  // checked against the answer actually read.
  Exchange run(const std::string& command) {
    auto& fw = scanner->firmware();
    EXPECT_TRUE(fw.Submit(reinterpret_cast<const uint8_t*>(command.data()), command.size()));
    auto s = fw.ReadStatus();
    Exchange e{uint16_t(s[0] | s[1] << 8), uint16_t(s[2] | s[3] << 8), uint16_t(s[4] | s[5] << 8),
               fw.Answer()};
    EXPECT_EQ(e.answerLength, e.answer.size()) << command;
    return e;
  }
  std::unique_ptr<sim::UsbScanner> scanner;
  std::vector<std::string> log;
};

// The rows share one scanner and depend on their order: the level a pw row gains or loses decides
// the sn rows after it, and X1 is read back because the row before stored it.
TEST_F(FirmwareTest, CommandsAnswersAndRefusals) {
  struct Case {
    const char* command;
    uint16_t status;
    const char* answer;
  } cases[] = {
      {"usb", 0, "2 HS"},
      {"v", 0, "V130.62"},
      {"sn", 0, "T0001"},
      {"sn X1", 1, "#ERR access level"},
      {"pw KWAN", 0, ""},
      {"sn X1", 1, "#ERR access level"},  // level 1 is not enough
      {"pw mirk", 0, ""},
      {"sn this-serial-is-far-too-long", 1, "#ERR bad serial number"},
      {"!sn X1", 0, ""},
      {"sn", 0, "X1"},
      {"pw nonsense", 1, "#ERR access word"},
      {"sn X2", 1, "#ERR access level"},  // a wrong word dropped the level
      {"isc ff", 0, "3008 2208 512 0 0 8 0 0"},
      {"frobnicate 1", 1, "#ERR unknown command"},
      {"", 1, "#ERR bad command"},
  };
  for (const auto& c : cases) {
    Exchange e = run(c.command);
    EXPECT_EQ(e.busy, 0) << c.command;
    EXPECT_EQ(e.status, c.status) << c.command;
    EXPECT_EQ(e.answer, c.answer) << c.command;
  }
}

TEST_F(FirmwareTest, AccessWordsNeverReachTheLog) {
  run("pw mirk");
  run("pw wrongword");
  run("sn");
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "pw ***");
  EXPECT_EQ(log[1], "pw ***");
  EXPECT_EQ(log[2], "sn");
}

// The environment and the loaded words outlast this test, so both are put back at the end; the
// checks between are EXPECTs, which carry on after a failure and so reach that step.
TEST_F(FirmwareTest, ASettingReplacesTheAccessWords) {
  std::string path = orva_test::SubDir("settings") + "/words.ini";
  std::ofstream(path) << "LEVEL4=otherword\n";
  setenv("ORVA_ACCESS_WORDS", path.c_str(), 1);
  access_words::Reload();
  EXPECT_EQ(run("pw mirk").status, 1);
  EXPECT_EQ(run("pw otherword").status, 0);
  EXPECT_EQ(run("sn NEW").status, 0);
  unsetenv("ORVA_ACCESS_WORDS");
  access_words::Reload();
}

TEST_F(FirmwareTest, StaysBusyUntilCleared) {
  auto& fw = scanner->firmware();
  fw.SetStaysBusy(true);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fw.ReadStatus()[0], 1);
  EXPECT_TRUE(fw.Busy());
  // Submitted directly because run expects Submit to accept, and a busy firmware refuses.
  EXPECT_FALSE(fw.Submit(reinterpret_cast<const uint8_t*>("v"), 1));
  fw.SetStaysBusy(false);
  EXPECT_EQ(run("v").answer, "V130.62");
}

TEST(CommandTable, NamesAreUniqueAndLookedUpExactly) {
  sim::CommandTable t;
  sim::AddIdentityCommands(t);
  EXPECT_THROW(sim::AddIdentityCommands(t), std::logic_error);
  EXPECT_NE(t.Find("sn"), nullptr);
  EXPECT_EQ(t.Find("SN"), nullptr);
  EXPECT_EQ(t.Masked("pw "), "pw ");
  EXPECT_EQ(t.Masked("sn ABC"), "sn ABC");
}

TEST(UsbScannerConfig, RefusesBadSerials) {
  sim::ScannerConfig config;
  config.model = sim::FindModel("HALVIK_2");
  for (const char* bad : {"", "../x", "a b", "abcdefghijklmnopqrstu", "x/y"}) {
    config.serial = bad;
    EXPECT_THROW(sim::UsbScanner s(config), std::invalid_argument) << bad;
  }
  config.model = nullptr;
  // A good serial, so that only the null model can cause the throw.
  config.serial = "OK1";
  EXPECT_THROW(sim::UsbScanner s(config), std::invalid_argument);
}

TEST(UsbScannerDescriptors, OneInterfaceImageEndpointFirst) {
  sim::ScannerConfig config;
  config.model = sim::FindModel("HALVIK_3");
  config.serial = "D1";
  config.productId = 0x0105;
  sim::UsbScanner s(config);
  auto d = s.Descriptors();
  ASSERT_EQ(d.device.size(), 18u);
  EXPECT_EQ(d.device[10] | d.device[11] << 8, 0x0105);
  // 9 bytes of configuration, 9 of interface and two endpoints of 7 make 32, so the endpoints
  // start at 18 and 25 and their addresses lie at 20 and 27.
  ASSERT_EQ(d.configuration.size(), 32u);
  EXPECT_EQ(d.configuration[2] | d.configuration[3] << 8, 32);
  EXPECT_EQ(d.configuration[4], 1);
  EXPECT_EQ(d.configuration[7] & 0x20, 0) << "no remote wakeup unless asked";
  EXPECT_EQ(d.configuration[20], 0x81);
  EXPECT_EQ(d.configuration[27], 0x02);
  // The serial string is UTF-16LE.
  auto serial = d.strings.at({3, 0x0409});
  // Length 6 is the two header bytes plus two characters of two bytes; 3 is the string descriptor
  // type.
  EXPECT_EQ(serial, (std::vector<uint8_t>{6, 3, 'D', 0, '1', 0}));
}

}  // namespace
