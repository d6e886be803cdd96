// The writers that need an initialised device: their exact command texts, and that every path out
// of a raised access level (the write refused, the raise itself refused) ends with "pw ".
#include <gtest/gtest.h>

#include <ctime>
#include <functional>

#include "device/Device.h"
#include "device_test/FakeScanner.h"
#include "foundation/AccessWords.h"

namespace {

using device_io_test::Reply;
using device_test::FakeScanner;

// Stands in for a finished Init (which comes with the channel subsystem): the transport is open
// and the device counts as initialised.
class InitialisedDevice : public ORVA::Device {
 public:
  // Device gets a pointer to the same scanner that is kept here, so the scanner must outlive this
  // object. The tests declare it first for that reason.
  InitialisedDevice(FakeScanner& scanner) : Device(2, scanner.GetPath(), &scanner), scanner_(scanner) {
    scanner_.Init();
    initialized_ = true;
  }
  // This body runs before the base destructor, so Device is torn down as a device that is not
  // initialised. Exit pairs with the Init in the constructor.
  ~InitialisedDevice() override {
    initialized_ = false;
    scanner_.Exit();
  }

 private:
  FakeScanner& scanner_;
};

// struct tm counts years from 1900 and months from 0, so 125, 11, 31 and 23 stand for the text
// "2025123123" that the date writers send.
struct tm lastHourOf2025() {
  struct tm date = {};
  date.tm_year = 2025 - 1900;
  date.tm_mon = 11;
  date.tm_mday = 31;
  date.tm_hour = 23;
  return date;
}

// One table row: the call, and the exact text it must send in either write style.
struct Writer {
  const char* name;
  std::function<ORVA::StatusCode(ORVA::Device&)> call;
  const char* halvikCommand;  // write-command style 1
  const char* moskelCommand;  // style 0
};

std::vector<Writer> writers() {
  // Static, because the lambdas take its address after this function has returned; a static local
  // also needs no capture.
  static const struct tm date = lastHourOf2025();
  // Three of the writers put "!" before the command in style 1. The device id has the same text in
  // both styles, padded to eight hex digits.
  return {
      {"SetSerialNumber", [](ORVA::Device& d) { return d.SetSerialNumber("NEW0001"); }, "!sn NEW0001",
       "sn NEW0001"},
      {"SetDeviceId", [](ORVA::Device& d) { return d.SetDeviceId(0xc0ffee); }, "did 00c0ffee",
       "did 00c0ffee"},
      {"SetProductionDate", [](ORVA::Device& d) { return d.SetProductionDate(&date); }, "!mda 2025123123",
       "mda 2025123123"},
      {"SetServiceDate", [](ORVA::Device& d) { return d.SetServiceDate(&date); }, "!sda 2025123123",
       "sda 2025123123"},
  };
}

// from is a size of sent noted earlier; the result is what was sent since then.
std::vector<std::string> after(const std::vector<std::string>& sent, size_t from) {
  return std::vector<std::string>(sent.begin() + from, sent.end());
}

// At namespace scope, so that the lambdas in the failure table can use it without a capture.
const std::string kLevel4 = "pw " + access_words::LevelWord(4);

TEST(PrivilegedWriters, SendTheirCommandBetweenLevelFourAndLevelZeroInEachWriteStyle) {
  struct Model {
    const char* version;
    // Selects which of the two texts in a Writer row this version must send.
    bool halvikStyle;
  } models[] = {{"V200.1", true}, {"V118.1", false}};
  for (const auto& model : models) {
    for (const auto& w : writers()) {
      SCOPED_TRACE(std::string(model.version) + " " + w.name);
      FakeScanner scanner(model.version);
      InitialisedDevice device(scanner);
      const std::string command = model.halvikStyle ? w.halvikCommand : w.moskelCommand;
      scanner.script[command] = Reply{0, 0, ""};
      // Noted after construction, so only the writer's own commands are compared.
      size_t from = scanner.sent.size();
      EXPECT_EQ(ORVA::STATUS_OK, w.call(device));
      EXPECT_EQ(after(scanner.sent, from), (std::vector<std::string>{kLevel4, command, "pw "}));
      EXPECT_EQ(0, scanner.level);
    }
  }
}

TEST(PrivilegedWriters, EveryFailurePathEndsAtLevelZero) {
  struct Failure {
    const char* name;
    // Scripts the failing reply. The two cases where the raise fails ignore the command, since it
    // is not reached.
    std::function<void(FakeScanner&, const std::string& command)> arrange;
    ORVA::StatusCode result;
    // False where the raise already failed: the write command must then not appear between the
    // raise and the closing "pw ".
    bool commandSent;
  } failures[] = {
      {"write refused by #ERR",
       [](FakeScanner& s, const std::string& c) {
         // Transport and status byte both report success here; the refusal is in the text alone.
         s.script[c] = Reply{0, 0, "#ERR"};
       },
       ORVA::ERR_COMMAND_FAILED, true},
      {"write refused by status byte",
       [](FakeScanner& s, const std::string& c) {
         s.script[c] = Reply{0, 3, ""};
       },
       ORVA::ERR_COMMAND_FAILED, true},
      {"write exchange failed",
       [](FakeScanner& s, const std::string& c) {
         s.script[c] = Reply{-1, 0, ""};
       },
       ORVA::ERR_DEVICE_IO, true},
      {"raise refused by status byte",
       [](FakeScanner& s, const std::string&) {
         s.script[kLevel4] = Reply{0, 1, ""};
       },
       ORVA::ERR_COMMAND_FAILED, false},
      {"raise exchange failed",
       [](FakeScanner& s, const std::string&) {
         s.script[kLevel4] = Reply{-1, 0, ""};
       },
       ORVA::ERR_DEVICE_IO, false},
  };
  for (const auto& f : failures) {
    for (const auto& w : writers()) {
      SCOPED_TRACE(std::string(f.name) + " " + w.name);
      FakeScanner scanner("V200.1");
      InitialisedDevice device(scanner);
      // V200.1 uses style 1, so that is the text to script and to expect.
      f.arrange(scanner, w.halvikCommand);
      size_t from = scanner.sent.size();
      EXPECT_EQ(f.result, w.call(device));
      std::vector<std::string> expected{kLevel4};
      if (f.commandSent) expected.push_back(w.halvikCommand);
      // Expected even after a refused raise, so a writer has to drop the level whether or not the
      // raise seemed to work.
      expected.push_back("pw ");
      EXPECT_EQ(after(scanner.sent, from), expected);
    }
  }
}

TEST(PrivilegedWriters, SerialNumberIsKeptOnlyWhenTheWriteSucceeds) {
  FakeScanner scanner("V200.1", "OLD0001");
  InitialisedDevice device(scanner);
  scanner.script["!sn BAD0001"] = Reply{0, 0, "#ERR"};
  EXPECT_EQ(ORVA::ERR_COMMAND_FAILED, device.SetSerialNumber("BAD0001"));
  scanner.script["sn"] = Reply{-1, 0, ""};  // the member, not the scanner, answers now
  std::string serial;
  // The scripted failure of "sn" makes the getter fall back to the stored number, which shows
  // whether the refused write changed it.
  device.GetSerialNumber(serial);
  EXPECT_EQ("OLD0001", serial);
  scanner.script["!sn NEW0001"] = Reply{0, 0, ""};
  EXPECT_EQ(ORVA::STATUS_OK, device.SetSerialNumber("NEW0001"));
  device.GetSerialNumber(serial);
  EXPECT_EQ("NEW0001", serial);

  size_t from = scanner.sent.size();
  // The longest accepted serial number has 20 characters; 21 are refused.
  EXPECT_EQ(ORVA::ERR_INVALID_PARAM_VALUE, device.SetSerialNumber(std::string(21, 'x')));
  EXPECT_EQ(scanner.sent.size(), from);  // refused before anything is sent
  scanner.script["!sn " + std::string(20, 'x')] = Reply{0, 0, ""};
  EXPECT_EQ(ORVA::STATUS_OK, device.SetSerialNumber(std::string(20, 'x')));
  // from dates from before the refused call, so this also confirms that the 21-character attempt
  // sent nothing.
  EXPECT_EQ(after(scanner.sent, from),
            (std::vector<std::string>{kLevel4, "!sn " + std::string(20, 'x'), "pw "}));
}

}  // namespace
