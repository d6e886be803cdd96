/*
 * Checks an ORVA::Device that talks to a scripted FakeScanner instead of hardware, plus the
 * conversion of dates to and from text. A test scripts the answers to short commands, builds the
 * device on the scanner's path, calls it, then compares return codes, outputs and the recorded
 * commands. Init is never called here, so the tests cover what a device can do, and what it
 * refuses, straight after construction. A Reply carries the transport result, the status byte and
 * the answer text, in that order, and a failure can come from each of the three.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "device/Device.h"
#include "device_test/FakeScanner.h"

namespace {

using device_io_test::Reply;
using device_test::FakeScanner;

// Copies the commands sent since a mark, where the mark is sent.size() taken before the call under
// test. A mark equal to the size gives an empty list; a mark beyond it would be undefined
// behaviour.
std::vector<std::string> after(const std::vector<std::string>& sent, size_t from) {
  return std::vector<std::string>(sent.begin() + from, sent.end());
}

TEST(DeviceObject, ConstructionConfiguresAndClosesTheTransport) {
  FakeScanner scanner("V200.1", "SN77");
  ORVA::Device device(2, scanner.GetPath(), &scanner);
  EXPECT_FALSE(scanner.IsOpen());
  // Equal counts mean that each open was paired with a close. They would also be equal if nothing
  // had been opened, but the table below is null when the opening fails.
  EXPECT_EQ(scanner.inits, scanner.exits);
  ORVA::IConfigTable* table = nullptr;
  ASSERT_EQ(device.GetConfigTable(&table), 0);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->GetDeviceType(), 25);
  std::string name;
  EXPECT_EQ(device.GetProductName(name), 0);
  EXPECT_EQ(name, "HALVIK 2");
  EXPECT_EQ(device.GetManufacturerName(name), 0);
  EXPECT_EQ(name, "Velmora");
  std::string serial;
  EXPECT_EQ(device.GetSerialNumber(serial), 0);
  EXPECT_EQ(serial, "SN77");
}

// The same answer can mean different things per version: "100" is on for V200.1 but off for
// V300.1, and "1ff" is on for V130.1 but off for V131.1.
TEST(DeviceObject, PowerStatePerDeviceType) {
  struct Case {
    const char* version;
    const char* pow;
    int32_t on;
  } cases[] = {{"V200.1", "100", 1}, {"V300.1", "100", 0}, {"V300.1", "1ff", 1},
               {"V130.1", "1ff", 1}, {"V131.1", "1ff", 0}, {"V200.1", "0", 0}};
  for (const auto& c : cases) {
    FakeScanner scanner(c.version);
    scanner.script["pow"] = Reply{0, 0, c.pow};
    ORVA::Device device(2, scanner.GetPath(), &scanner);
    size_t from = scanner.sent.size();
    // Neither 0 nor 1, so a call that reports success without writing the state is noticed.
    int32_t on = -1;
    ASSERT_EQ(device.GetPowerState(&on), 0) << c.version;
    EXPECT_EQ(on, c.on) << c.version << " " << c.pow;
    auto sent = after(scanner.sent, from);
    // Must stop the test here: with fewer than three commands the unsigned index below would wrap
    // around.
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[sent.size() - 3], "pw KWAN");
    EXPECT_EQ(sent[sent.size() - 2], "pow");
    EXPECT_EQ(sent[sent.size() - 1], "pw ");
  }
}

TEST(DeviceObject, SwitchingPower) {
  FakeScanner scanner("V200.1");
  ORVA::Device device(2, scanner.GetPath(), &scanner);
  size_t from = scanner.sent.size();
  // Switching off sends two more commands ahead of "pow 0"; switching on needs only "pow 100". The
  // whole list is compared, so an extra command or a changed order fails.
  ASSERT_EQ(device.SetPowerState(0), 0);
  EXPECT_EQ(after(scanner.sent, from),
            (std::vector<std::string>{"pw KWAN", "cor 2", "ds 0", "pow 0", "pw "}));
  from = scanner.sent.size();
  ASSERT_EQ(device.SetPowerState(1), 0);
  EXPECT_EQ(after(scanner.sent, from), (std::vector<std::string>{"pw KWAN", "pow 100", "pw "}));

  // The scanner refuses the command by status byte. The closing "pw " must still go out and the
  // transport must still be closed.
  scanner.script["pow 100"] = Reply{0, 1, ""};
  from = scanner.sent.size();
  EXPECT_EQ(device.SetPowerState(1), ORVA::ERR_COMMAND_FAILED);
  EXPECT_EQ(after(scanner.sent, from), (std::vector<std::string>{"pw KWAN", "pow 100", "pw "}));
  EXPECT_FALSE(scanner.IsOpen());
}

TEST(DeviceObject, StateChecks) {
  FakeScanner scanner("V200.1");
  ORVA::Device device(2, scanner.GetPath(), &scanner);
  EXPECT_EQ(device.SetSerialNumber("x"), ORVA::ERR_NOT_INITIALIZED);
  EXPECT_EQ(device.SetDeviceId(1), ORVA::ERR_NOT_INITIALIZED);
  // The date has day 0, yet the answer is the missing initialisation and not a bad date.
  struct tm date = {};
  EXPECT_EQ(device.SetProductionDate(&date), ORVA::ERR_NOT_INITIALIZED);
  ORVA::IBeeper* beeper = nullptr;
  EXPECT_EQ(device.GetBeeper(&beeper), ORVA::ERR_NOT_INITIALIZED);
  ORVA::IFram* fram = nullptr;
  EXPECT_EQ(device.GetFram(&fram), ORVA::ERR_NOT_INITIALIZED);
}

TEST(DeviceObject, IdentityReads) {
  FakeScanner scanner("V200.1");
  // The answer is read as hexadecimal with leading zeros allowed.
  scanner.script["did"] = Reply{0, 0, "00c0ffee"};
  // Year, month, day and hour in ten digits. struct tm counts years from 1900 and months from 0,
  // so 2024 becomes 124 and 02 becomes 1.
  scanner.script["sda"] = Reply{0, 0, "2024021007"};
  // An all-zero date lies outside the accepted years, so it reads as 1 January 1971 while the call
  // still succeeds.
  scanner.script["mda"] = Reply{0, 0, "0000000000"};
  scanner.script["ds"] = Reply{0, 0, "5"};
  ORVA::Device device(2, scanner.GetPath(), &scanner);
  int32_t id = 0;
  EXPECT_EQ(device.GetDeviceId(&id), 0);
  EXPECT_EQ(id, 0xc0ffee);
  struct tm date = {};
  EXPECT_EQ(device.GetServiceDate(&date), 0);
  EXPECT_EQ(date.tm_year, 124);
  EXPECT_EQ(date.tm_mon, 1);
  EXPECT_EQ(date.tm_mday, 10);
  EXPECT_EQ(date.tm_hour, 7);
  EXPECT_EQ(device.GetProductionDate(&date), 0);
  EXPECT_EQ(date.tm_year, 71);
  EXPECT_EQ(date.tm_mday, 1);
  EXPECT_EQ(date.tm_mon, 0);
  int32_t status = 0;
  EXPECT_EQ(device.GetDeviceStatus(&status), 0);
  EXPECT_EQ(status, 5);

  scanner.script["did"] = Reply{-1, 0, ""};
  // A stale value, to show that a failed read sets the id to 0.
  id = 9;
  EXPECT_EQ(device.GetDeviceId(&id), ORVA::ERR_DEVICE_IO);
  EXPECT_EQ(id, 0);
  // Transport result and status byte are both good here; the "#ERR" at the start of the text alone
  // makes the call fail. Further into the text, as in "B #ERR" below, it is ordinary content.
  scanner.script["rev"] = Reply{0, 0, "#ERR no"};
  std::string rev;
  EXPECT_EQ(device.GetRevision(rev), ORVA::ERR_COMMAND_FAILED);
  EXPECT_EQ(rev, "#ERR no");
  scanner.script["rev"] = Reply{0, 0, "B #ERR"};
  EXPECT_EQ(device.GetRevision(rev), 0);
}

// Fields out of range roll over into a valid date instead of being refused: 2023 has no 29
// February, so "2023022900" comes back as 1 March.
TEST(DeviceObject, DatesAsText) {
  // The calendar is local time; pin it so that every hour of the table exists.
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  struct Case {
    const char* text;
    const char* back;  // the date's text again
  } cases[] = {
      {"2025123123", "2025123123"},
      {"2024021007", "2024021007"},
      {"2025123123xyz", "2025123123"},  // only the first ten characters count
      {"20240210", "2024021000"},       // missing characters read as 0
      {"202402", "2024013100"},         // day 0 is the last day of the month before
      {"2025133100", "2026013100"},     // month 13 is January of the next year
      {"2023022900", "2023030100"},
      {"1970010100", "1970010100"},  // the first and last dates kept
      {"3000123123", "3000123123"},
      {"1969123123", "1971010100"},  // outside 1970 to 3000: 1 January 1971
      {"3001010100", "1971010100"},
      {"0000000000", "1971010100"},
      {"", "1971010100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    struct tm date = ORVA::StringToDate(c.text);
    EXPECT_EQ(c.back, ORVA::DateToString(date));
    EXPECT_EQ(0, date.tm_min);
    EXPECT_EQ(0, date.tm_sec);
  }
  struct tm last = ORVA::StringToDate("2025123123");
  EXPECT_EQ(3, last.tm_wday);  // a Wednesday, filled from the local-time conversion
  // Days of the year count from 0, so the last of 365 is 364.
  EXPECT_EQ(364, last.tm_yday);
  EXPECT_EQ(0, last.tm_isdst);
}

TEST(DeviceObject, WithoutAConfigurationTableTheTableUsersFailClearly) {
  // The transport could not be opened while the device was built; later it may open again.
  for (bool opensLater : {false, true}) {
    SCOPED_TRACE(opensLater);
    FakeScanner scanner("V200.1");
    // Has to be set before the device is built, because the table is obtained during construction.
    // GetConfigTable then succeeds but hands out a null pointer, which callers must check.
    scanner.initResult = -1;
    ORVA::Device device(2, scanner.GetPath(), &scanner);
    ORVA::IConfigTable* table = nullptr;
    ASSERT_EQ(0, device.GetConfigTable(&table));
    ASSERT_EQ(nullptr, table);
    // A transport that works again does not bring the table back: both rounds expect the same
    // errors.
    if (opensLater) scanner.initResult = 0;
    size_t from = scanner.sent.size();
    int32_t on = -1;
    EXPECT_EQ(ORVA::ERR_NO_MATCHING_DEVICE, device.GetPowerState(&on));
    EXPECT_EQ(-1, on);
    std::vector<int32_t> blocks{7};
    EXPECT_EQ(ORVA::ERR_NO_MATCHING_DEVICE, device.GetSupportedFirmwareBlocks(blocks));
    EXPECT_EQ(ORVA::ERR_NO_MATCHING_DEVICE, device.ProgramFirmwareBinaryFile("/nonexistent", 23, true));
    EXPECT_EQ(ORVA::ERR_NO_MATCHING_DEVICE, device.ProgramFirmwareBinaryFile("/nonexistent", 23));
    EXPECT_EQ(ORVA::ERR_NO_MATCHING_DEVICE, device.ProgramDeviceOptions());
    std::string name;
    EXPECT_EQ(ORVA::ERR_DEVICE_IO, device.GetProductName(name));
    EXPECT_EQ(std::vector<std::string>(), after(scanner.sent, from));  // no "pow", no "pw"
    EXPECT_FALSE(scanner.IsOpen());
  }
}

TEST(DeviceObject, AStatusByteAloneMakesACommandFail) {
  FakeScanner scanner("V200.1", "SN0001");
  ORVA::Device device(2, scanner.GetPath(), &scanner);
  std::string answer;
  scanner.script["rev"] = Reply{0, 1, "C"};
  EXPECT_EQ(ORVA::ERR_COMMAND_FAILED, device.ExecuteCommand("rev", answer));
  EXPECT_EQ("C", answer);  // the answer is still handed over
  scanner.script["rev"] = Reply{0, 0, "C"};
  EXPECT_EQ(ORVA::STATUS_OK, device.ExecuteCommand("rev", answer));

  // Not only 1 counts as a failure: 2 and 0x80 are refused as well.
  scanner.script["sn"] = Reply{0, 0x80, "SN9999"};
  std::string serial;
  EXPECT_EQ(ORVA::ERR_COMMAND_FAILED, device.GetSerialNumber(serial));
  EXPECT_EQ("SN0001", serial);  // the known serial number, not the refused answer
  scanner.script["did"] = Reply{0, 2, "00c0ffee"};
  int32_t id = 5;
  EXPECT_EQ(ORVA::ERR_COMMAND_FAILED, device.GetDeviceId(&id));
  EXPECT_EQ(0, id);
  scanner.script["mda"] = Reply{0, 1, "2024021007"};
  struct tm date = {};
  // A marker value. On failure the date and the power state keep what the caller had, whereas the
  // device id is set to 0.
  date.tm_year = 99;
  EXPECT_EQ(ORVA::ERR_COMMAND_FAILED, device.GetProductionDate(&date));
  EXPECT_EQ(99, date.tm_year);  // untouched
  scanner.script["pow"] = Reply{0, 1, "100"};
  int32_t on = -1;
  size_t from = scanner.sent.size();
  EXPECT_EQ(ORVA::ERR_COMMAND_FAILED, device.GetPowerState(&on));
  EXPECT_EQ(-1, on);
  auto sent = after(scanner.sent, from);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ("pw ", sent.back());
}

TEST(DeviceObject, DescriptorAndBlocks) {
  FakeScanner scanner("V200.1");
  // The first and last registers show that the descriptor covers 0 to 255 and keeps the register
  // number as index.
  scanner.registers[0] = 0x12;
  scanner.registers[255] = 0x34;
  ORVA::Device device(2, scanner.GetPath(), &scanner);
  std::vector<uint8_t> bytes;
  ASSERT_EQ(device.ReadDeviceDescriptor(bytes), 0);
  ASSERT_EQ(bytes.size(), 256u);
  EXPECT_EQ(bytes[0], 0x12);
  EXPECT_EQ(bytes[255], 0x34);
  std::vector<int32_t> blocks;
  ASSERT_EQ(device.GetSupportedFirmwareBlocks(blocks), 0);
  // The order is part of the expectation, and it is not ascending.
  EXPECT_EQ(blocks, (std::vector<int32_t>{23, 30, 25}));
  EXPECT_EQ(device.ProgramFirmwareBinaryFile("/nonexistent", 1), ORVA::ERR_INVALID_PARAM_VALUE);
}

// One thread is kept inside a command while a second one calls the same device. The second call
// must return busy rather than wait, since the first is let go only afterwards.
TEST(DeviceObject, BusyMutexGivesDeviceBusy) {
  FakeScanner scanner("V200.1");
  ORVA::Device device(2, scanner.GetPath(), &scanner);
  // Shared by both threads, so they must be atomic for the waiting loops to see the change. The
  // lambdas hold them by reference, and the join below keeps them alive long enough.
  std::atomic<bool> holding{false}, release{false};
  // A command that blocks while another thread tries the device.
  scanner.fallback = [&](const std::string& c) {
    // Runs in the thread that called ExecuteCommand, so spinning here keeps that call unfinished.
    // Other commands are answered at once.
    if (c == "slow") {
      holding = true;
      while (!release) std::this_thread::yield();
    }
    return Reply{0, 0, "ok"};
  };
  std::thread holder([&] {
    std::string answer;
    device.ExecuteCommand("slow", answer);
  });
  while (!holding) std::this_thread::yield();
  std::string answer;
  // Not an ASSERT: returning early would skip the release and the join, and destroying a thread
  // that is still joinable ends the program.
  EXPECT_EQ(device.ExecuteCommand("other", answer), ORVA::ERR_DEVICE_BUSY);
  // Must come before the join, which would otherwise wait forever.
  release = true;
  holder.join();
  EXPECT_EQ(device.ExecuteCommand("other", answer), 0);
}

}  // namespace
