/*
 * Checks how ChannelMemoryIO_LegacyFirmware turns a byte region into single-word read and write
 * commands, using a FakeScanner that records each command and holds the words. The tests cover
 * byte order, units narrower than a word, range checks and the read-back after a write. They also
 * check that the access level is back at 0 after success and failure alike. Scripted answers
 * replace the scanner's own reply to one exact command.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "device_test/FakeScanner.h"
#include "scanner/ChannelMemoryIO_LegacyFirmware.h"

namespace {

using ORVA::ChannelMemoryGeometry;
using ORVA::ChannelMemoryIO_LegacyFirmware;

ChannelMemoryGeometry geometry(int32_t start, int32_t count, int32_t bytes) {
  ChannelMemoryGeometry g;
  g.start = start;
  g.unitCount = count;
  g.unitBytes = bytes;
  return g;
}

std::vector<std::string> commandsStartingWith(const std::vector<std::string>& sent,
                                              const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& s : sent)
    if (s.compare(0, prefix.size(), prefix) == 0) out.push_back(s);
  return out;
}

TEST(LegacyMemoryIO, OptionMemoryWordsBigEndian) {
  device_test::FakeScanner scanner("V130.62");
  ChannelMemoryIO_LegacyFirmware io(&scanner, geometry(64, 64, 4), nullptr, "SN", true);
  std::vector<uint8_t> bytes = {0, 0, 0, 6, 0, 0, 0, 2};
  ASSERT_EQ(io.WriteToDevice(bytes), 0);
  auto writes = commandsStartingWith(scanner.sent, "kpw");
  // Only 8 bytes are given, yet all 64 units are written; the rest become filler. Start 64 is
  // 0x40, so the last address is 0x7f.
  ASSERT_EQ(writes.size(), 64u);
  EXPECT_EQ(writes[0], "kpw 40 6");
  EXPECT_EQ(writes[1], "kpw 41 2");
  EXPECT_EQ(writes[63], "kpw 7f ffffffff");
  // The access word has to come before the first write command.
  EXPECT_EQ(scanner.sent.front(), "pw mirk");
  EXPECT_EQ(scanner.level, 0);  // read-back ended at level 0

  std::vector<uint8_t> back;
  ASSERT_EQ(io.ReadFromDevice(back), 0);
  ASSERT_EQ(back.size(), 256u);
  EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + 8), bytes);
  EXPECT_EQ(back[8], 0xFF);
}

TEST(LegacyMemoryIO, SingleByteUnitsAndLittleEndian) {
  device_test::FakeScanner scanner("QUORL Q4B");
  ChannelMemoryIO_LegacyFirmware quorl(&scanner, geometry(512, 64, 1), nullptr, "SN", true);
  ASSERT_EQ(quorl.WriteAll({0x5A}), 0);
  // A one-byte unit uses the lowest byte of its word, and the unused upper bytes are written as
  // ff.
  EXPECT_EQ(commandsStartingWith(scanner.sent, "kpw")[0], "kpw 200 ffffff5a");
  scanner.words[0x200] = 0x12345678;
  std::vector<uint8_t> one;
  ASSERT_EQ(quorl.ReadFromDevice(one, 0, 1), 0);
  // On reading, the upper bytes are ignored whatever they hold: 0x12345678 yields 0x78.
  EXPECT_EQ(one, std::vector<uint8_t>{0x78});

  ChannelMemoryIO_LegacyFirmware little(&scanner, geometry(16, 4, 3), nullptr, "SN", false);
  scanner.words[16] = 0xAA112233;
  std::vector<uint8_t> three;
  ASSERT_EQ(little.ReadFromDevice(three, 0, 3), 0);
  // Little-endian units start with the lowest byte, and the fourth byte, 0xAA, is outside the
  // 3-byte unit.
  EXPECT_EQ(three, (std::vector<uint8_t>{0x33, 0x22, 0x11}));
}

TEST(LegacyMemoryIO, RangesAndRefusals) {
  device_test::FakeScanner scanner("V130.62");
  ChannelMemoryIO_LegacyFirmware io(&scanner, geometry(64, 64, 4), nullptr, "SN", true);
  std::vector<uint8_t> out;
  EXPECT_EQ(io.ReadFromDevice(out, 250, 10), -1);
  EXPECT_EQ(io.WriteToDevice(std::vector<uint8_t>(300, 0)), -1);
  // 250 + 10 and 300 both exceed the 256 bytes. The check comes before any command, so not even an
  // access word is sent.
  EXPECT_TRUE(scanner.sent.empty());

  scanner.words[65] = 0x01020304;
  // Offset 5 is byte 1 of word 65 (0x41), and both bytes lie in that word, so a single read is
  // enough.
  ASSERT_EQ(io.ReadFromDevice(out, 5, 2), 0);
  EXPECT_EQ(out, (std::vector<uint8_t>{0x02, 0x03}));
  EXPECT_EQ(commandsStartingWith(scanner.sent, "kpr"), std::vector<std::string>{"kpr 41"});
}

TEST(LegacyMemoryIO, FailureReturnsToLevelZero) {
  device_test::FakeScanner scanner("V130.62");
  // The scanner answers but reports an error for the third word, unlike a transport failure.
  scanner.script["kpw 42 ffffffff"] = {0, 1, ""};
  ChannelMemoryIO_LegacyFirmware io(&scanner, geometry(64, 64, 4), nullptr, "SN", true);
  EXPECT_EQ(io.Erase(), ORVA::ERR_COMMAND_FAILED);
  EXPECT_EQ(scanner.level, 0);
  // No further word is written after the failed one; the only command that follows drops the
  // access level.
  EXPECT_EQ(scanner.sent[scanner.sent.size() - 2], "kpw 42 ffffffff");
  EXPECT_EQ(scanner.sent.back(), "pw ");
}

TEST(LegacyMemoryIO, ReadBackMismatch) {
  device_test::FakeScanner scanner("V130.62");
  // The word written is 6 but reads back as 7, so the write fails although each command succeeded.
  scanner.script["kpr 40"] = {0, 0, "7"};
  ChannelMemoryIO_LegacyFirmware io(&scanner, geometry(64, 64, 4), nullptr, "SN", true);
  EXPECT_EQ(io.WriteToDevice({0, 0, 0, 6}), ORVA::ERR_DEVICE_WRITE_PARAM);
}

TEST(MemoryIO, ReverseUnits) {
  std::vector<uint8_t> out;
  ORVA::ChannelMemoryIO::ReverseUnits({1, 2, 3, 4, 5}, 4, out);
  // The tail is padded to a full unit before the reversal, which puts the 5 last.
  EXPECT_EQ(out, (std::vector<uint8_t>{4, 3, 2, 1, 0xFF, 0xFF, 0xFF, 5}));
  out.clear();
  ORVA::ChannelMemoryIO::ReverseUnits({1, 2, 3}, 1, out);
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
  out.clear();
  ORVA::ChannelMemoryIO::ReverseUnits(std::vector<uint8_t>{}, 4, out);
  EXPECT_TRUE(out.empty());
}

}  // namespace
