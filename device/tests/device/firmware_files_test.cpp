/*
 * Runs the block writer and the macro file sender against a scripted fake scanner, with image and
 * macro files written into a test folder. Each test builds a fake scanner and a device on top of
 * it, calls Open on a file object, then compares the commands the scanner received with the
 * expected texts. Mode switches land in a list on the device, so their order can be checked next
 * to the commands. The list of sent commands is cleared after construction, so that it holds only
 * what Open sends.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "device/Device.h"
#include "device/FirmwareFiles.h"
#include "device_test/FakeScanner.h"
#include "orva_test/env.h"

namespace {

using device_io_test::Reply;
using device_test::FakeScanner;

// Records the mode switches instead of restarting the scanner.
class RecordingDevice : public ORVA::Device {
 public:
  using Device::Device;
  // Answers OK at once and ignores force, so modes holds the requested switches in call order,
  // repeated ones included.
  ORVA::StatusCode _SetOperationMode(int32_t mode, bool force) override {
    modes.push_back(mode);
    return ORVA::STATUS_OK;
  }
  std::vector<int32_t> modes;
};

// The temporary stream is closed at the end of its statement, so the bytes are on disk before the
// path is returned. Binary mode keeps line ends exactly as the tests spell them.
std::string writeFile(const std::string& name, const std::string& bytes) {
  std::string path = orva_test::SubDir("fw") + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Byte i is i * 7 + 1 modulo 256, which repeats only after 256 bytes. Neighbouring 128-byte pieces
// therefore differ (byte 0 is 0x01, byte 128 is 0x81), and a piece written to the wrong address
// shows up.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 1);
  return s;
}

// rfind with position 0 can match only at the very start, so this keeps the commands that begin
// with p, in sending order.
std::vector<std::string> prefixed(const std::vector<std::string>& sent, const char* p) {
  std::vector<std::string> out;
  for (const auto& s : sent)
    if (s.rfind(p, 0) == 0) out.push_back(s);
  return out;
}

// The zeros only satisfy the constructor; the lookup by id fills the record through the pointer.
ORVA::FirmwareBlockConfig block(int32_t id) {
  ORVA::FirmwareBlockConfig b(0, 0, 0, 0, 0, 0, 0, 0);
  ORVA::GetFirmwareBlockRecord(id, &b);
  return b;
}

TEST(FirmwareBinaryFile, PiecesOfABlock) {
  FakeScanner scanner("V200.1");
  RecordingDevice device(2, scanner.GetPath(), &scanner);
  scanner.sent.clear();
  std::string image = pattern(301);
  ORVA::FirmwareBinaryFile file(device, block(23));
  ASSERT_EQ(file.Open(writeFile("user.bin", image), true), 0);
  EXPECT_EQ(device.modes, (std::vector<int32_t>{0, 1}));  // boot to program, normal afterwards
  // One erase covers the block's 0x20000 bytes, however short the image is.
  EXPECT_EQ(prefixed(scanner.sent, ":c"), std::vector<std::string>{":c80000:20000:"});
  // 301 bytes are two pieces of 0x80 and a rest of 45. The odd rest is sent as 46 (0x2e), so piece
  // lengths stay even.
  EXPECT_EQ(prefixed(scanner.sent, ":w"),
            (std::vector<std::string>{":w80000:80:", ":w80080:80:", ":w80100:2e:"}));
  // With verify set, each of the three written pieces is read back once.
  EXPECT_EQ(prefixed(scanner.sent, ":r").size(), 3u);
  for (size_t i = 0; i < image.size(); ++i)
    ASSERT_EQ(scanner.flash[0x80000 + i], static_cast<uint8_t>(image[i])) << i;
  // The access word comes before the erase and the writes, and the level is back at 0 once Open
  // returns.
  EXPECT_EQ(scanner.sent.front(), "pw mirk");
  EXPECT_EQ(scanner.level, 0);
}

TEST(FirmwareBinaryFile, ModesAndVerifyVariants) {
  struct Case {
    int32_t id;
    bool verify;
    // The expected switches in order; the last entry is the return to normal mode.
    std::vector<int32_t> modes;
    // Expected numbers of ":c", ":r" and "J0" commands. The 300-byte image makes three pieces,
    // hence three reads where a block is verified by reading back.
    size_t erases, reads, checks;
  } cases[] = {
      {11, true, {1}, 1, 3, 0},     // program mode 2: no switch, normal mode at the end
      {16, true, {1, 1}, 0, 0, 0},  // no erase, no verification
      {9, true, {1, 1}, 1, 0, 1},   // one check at the end
      {9, false, {1, 1}, 1, 0, 0}, {23, false, {0, 1}, 1, 0, 0},
  };
  for (const auto& c : cases) {
    FakeScanner scanner("V200.1");
    scanner.script["J0"] = Reply{0, 0, "OK"};
    RecordingDevice device(2, scanner.GetPath(), &scanner);
    scanner.sent.clear();
    ORVA::FirmwareBinaryFile file(device, block(c.id));
    ASSERT_EQ(file.Open(writeFile("b.bin", pattern(300)), c.verify), 0) << c.id;
    EXPECT_EQ(device.modes, c.modes) << c.id;
    EXPECT_EQ(prefixed(scanner.sent, ":c").size(), c.erases) << c.id;
    EXPECT_EQ(prefixed(scanner.sent, ":r").size(), c.reads) << c.id;
    EXPECT_EQ(prefixed(scanner.sent, "J0").size(), c.checks) << c.id;
  }
}

TEST(FirmwareBinaryFile, SizesAndFailures) {
  FakeScanner scanner("V200.1");
  RecordingDevice device(2, scanner.GetPath(), &scanner);
  ORVA::FirmwareBlockConfig b = block(25);
  scanner.sent.clear();
  // One byte more than the block holds is refused, and so is an empty file. Both are refused
  // before the first command, so nothing has been erased by then.
  EXPECT_EQ(ORVA::FirmwareBinaryFile(device, b).Open(writeFile("big.bin", pattern(b.GetSize() + 1)), true),
            -1);
  EXPECT_EQ(ORVA::FirmwareBinaryFile(device, b).Open(writeFile("empty.bin", ""), true), -1);
  EXPECT_TRUE(scanner.sent.empty());
  EXPECT_EQ(ORVA::FirmwareBinaryFile(device, b).Open("", true), -1);
  EXPECT_EQ(ORVA::FirmwareBinaryFile(device, b).Open(orva_test::TestDir() + "/missing.bin", true),
            ORVA::ERR_FILE_OPEN);
  // The size limit is inclusive: an image that fills the block exactly is written.
  EXPECT_EQ(ORVA::FirmwareBinaryFile(device, b).Open(writeFile("exact.bin", pattern(b.GetSize())), false), 0);

  // The exchange itself succeeds with status 0 here; only the answer text makes the check fail.
  scanner.script["J0"] = Reply{0, 0, "ERR crc"};
  EXPECT_EQ(ORVA::FirmwareBinaryFile(device, block(9)).Open(writeFile("x.bin", pattern(10)), true),
            ORVA::ERR_DEVICE_IO);

  // Keeps the scanner busy for longer than Open goes on polling; the 1 ms interval keeps that wait
  // short.
  scanner.busyPolls = 1000;
  device.modes.clear();
  ORVA::FirmwareBinaryFile slow(device, block(8));
  slow.SetPollIntervalMs(1);
  EXPECT_EQ(slow.Open(writeFile("y.bin", pattern(10)), true), ORVA::ERR_DEVICE_IO);
  EXPECT_EQ(device.modes.back(), 1);  // back to normal mode after the failure
  EXPECT_EQ(scanner.level, 0);
}

TEST(FirmwareMacroFile, LinesTagsAndPauses) {
  FakeScanner scanner("V200.1");
  RecordingDevice device(2, scanner.GetPath(), &scanner);
  std::string path =
      writeFile("m.txt", "; comment\n\n  SLEEP__:20\ncmd1\nA__:tagged a\nB__:tagged b\r\n  plain  \n");
  scanner.sent.clear();
  // With the tag list {"A"} the line tagged B is skipped. The comment, the empty line and the
  // SLEEP__ line send nothing, and leading blanks are dropped while trailing ones stay.
  ORVA::FirmwareMacroFile file(device, 0, {"A"});
  ASSERT_EQ(file.Open(path, false), 0);
  EXPECT_EQ(scanner.sent, (std::vector<std::string>{"cmd1", "tagged a", "plain  "}));

  scanner.sent.clear();
  // With 1 and no tags, both tagged lines go out. Only '\n' ends a line, so the '\r' before it
  // stays part of the command.
  ORVA::FirmwareMacroFile all(device, 1, {});
  ASSERT_EQ(all.Open(path, false), 0);
  EXPECT_EQ(scanner.sent, (std::vector<std::string>{"cmd1", "tagged a", "tagged b\r", "plain  "}));
}

TEST(FirmwareMacroFile, StopsAtAFailureOrALongLine) {
  FakeScanner scanner("V200.1");
  RecordingDevice device(2, scanner.GetPath(), &scanner);
  // A non-zero status byte counts as a refused command, and the line after it is not sent.
  scanner.script["bad"] = Reply{0, 3, ""};
  scanner.sent.clear();
  EXPECT_EQ(ORVA::FirmwareMacroFile(device, 0, {}).Open(writeFile("f.txt", "one\nbad\nthree\n"), false),
            ORVA::ERR_COMMAND_FAILED);
  EXPECT_EQ(scanner.sent, (std::vector<std::string>{"one", "bad"}));
  // The longest accepted line has 128 characters: 129 are a read error, 128 are sent.
  EXPECT_EQ(
      ORVA::FirmwareMacroFile(device, 0, {}).Open(writeFile("l.txt", std::string(129, 'x') + "\n"), false),
      ORVA::ERR_FILE_READ);
  EXPECT_EQ(
      ORVA::FirmwareMacroFile(device, 0, {}).Open(writeFile("k.txt", std::string(128, 'x') + "\n"), false),
      0);
}

}  // namespace
