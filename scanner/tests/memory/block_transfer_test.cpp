/*
 * Drives block transfers against a simulated scanner and checks the commands sent as well as the
 * resulting flash or host bytes. The cases share two-byte words, 128-byte transfers and a swap of
 * the two bytes in a word between host image and flash. Helpers build the geometry and the
 * expected command text, and Recorder adds the raw command stream and a one-shot failure. The
 * tests cover reads, writes, erase polling, a full transcript and failures, after which the
 * scanner must be back at level 0.
 */
#include <gtest/gtest.h>

#include "device_test/FakeScanner.h"
#include "foundation/AccessWords.h"
#include "scanner/ChannelMemoryIO_BlockTransfer.h"

namespace {

using ORVA::ChannelMemoryGeometry;
using ORVA::ChannelMemoryIO_BlockTransfer;

// The size is given in two-byte words, while transferSize counts bytes, so 256 words are 512 bytes
// or four transfers.
ChannelMemoryGeometry region(int32_t start, int32_t words, bool erase, int32_t chunk = 0, int32_t polls = 3) {
  ChannelMemoryGeometry g;
  g.start = start;
  g.unitCount = words;
  g.unitBytes = 2;
  g.transferSize = 128;
  g.eraseBeforeWrite = erase;
  g.statusPolls = polls;
  g.eraseChunk = chunk;
  return g;
}

std::vector<std::string> prefixed(const std::vector<std::string>& sent, const char* p) {
  std::vector<std::string> out;
  // Limiting rfind to position 0 makes it a starts-with test that doesn't scan the rest of the
  // string.
  for (const auto& s : sent)
    if (s.rfind(p, 0) == 0) out.push_back(s);
  return out;
}

// Keeps every command whole (a write with its data) and fails the first one that starts with failOn.
struct Recorder : device_test::FakeScanner {
  using FakeScanner::FakeScanner;
  int ExecuteCmd(const uint8_t* c, uint32_t n, uint8_t* s, int32_t f, void* a, uint32_t size) override {
    // The explicit length keeps zero bytes within write data, which a terminated string would cut
    // off.
    std::string text(reinterpret_cast<const char*>(c), n);
    // Recorded before the failure test, so the failed command appears in wire too.
    wire.push_back(text);
    if (!failOn.empty() && text.compare(0, failOn.size(), failOn) == 0) {
      // Clearing failOn makes the failure one-shot, which lets the closing level command through.
      // It also leaves an empty string as proof that the failure was triggered.
      failOn.clear();
      return -1;
    }
    return FakeScanner::ExecuteCmd(c, n, s, f, a, size);
  }
  std::vector<std::string> wire;
  std::string failOn;
};

// Level 0 has no word, so its command ends right after the space.
std::string level(int l) {
  return "pw " + (l ? access_words::LevelWord(l) : std::string());
}

// Builds a whole write command, with short data padded to a full transfer by FF. The data is taken
// by value, so the resize stays local.
std::string withData(const std::string& header, std::vector<uint8_t> data, size_t size = 128) {
  data.resize(size, 0xFF);
  return header + std::string(data.begin(), data.end());
}

TEST(BlockTransfer, ReadsTheRegionInTransfersWordReversed) {
  device_test::FakeScanner scanner("V250.3");
  scanner.flash[0x18000000] = 0x12;
  scanner.flash[0x18000001] = 0x34;
  scanner.flash[0x18000002] = 0x56;
  scanner.flash[0x18000003] = 0x78;
  // 0x2000 words are 0x4000 bytes, hence the 128 reads of 0x80 bytes expected below.
  ChannelMemoryIO_BlockTransfer io(&scanner, region(0x18000000, 0x2000, false), nullptr, "GEO");
  std::vector<uint8_t> out;
  ASSERT_EQ(io.ReadFromDevice(out), 0);
  auto reads = prefixed(scanner.sent, ":r");
  ASSERT_EQ(reads.size(), 128u);
  EXPECT_EQ(reads[0], ":r18000000:00000080:");
  EXPECT_EQ(reads[1], ":r18000080:00000080:");
  ASSERT_EQ(out.size(), 0x4000u);
  EXPECT_EQ(out[0], 0x34);
  EXPECT_EQ(out[1], 0x12);
  EXPECT_EQ(out[2], 0x78);
  EXPECT_EQ(out[3], 0x56);
  EXPECT_EQ(scanner.sent.front(), "pw KWAN");
  EXPECT_EQ(scanner.sent.back(), "pw ");
}

TEST(BlockTransfer, RangesAlignToWordsAndTransfers) {
  device_test::FakeScanner scanner("V250.3");
  for (uint32_t i = 0; i < 16; ++i) scanner.flash[0x28000000 + i] = static_cast<uint8_t>(i);
  ChannelMemoryIO_BlockTransfer io(&scanner, region(0x28000000, 0x100, false), nullptr, "X");
  std::vector<uint8_t> out;
  // Bytes 3 to 6 widen to the word-aligned range 2 to 7, so six bytes are requested and the outer
  // two are dropped.
  ASSERT_EQ(io.ReadFromDevice(out, 3, 4), 0);
  EXPECT_EQ(prefixed(scanner.sent, ":r"), std::vector<std::string>{":r28000002:00000006:"});
  // Host bytes 2..7 are the words (3 2) (5 4) (7 6); bytes 3..6 of the image.
  EXPECT_EQ(out, (std::vector<uint8_t>{2, 5, 4, 7}));

  scanner.sent.clear();
  // Bytes 120 to 135 cross the transfer boundary at 128, so the request splits into 8 bytes on
  // either side instead of one read of 16.
  ASSERT_EQ(io.ReadFromDevice(out, 120, 16), 0);
  EXPECT_EQ(prefixed(scanner.sent, ":r"),
            (std::vector<std::string>{":r28000078:00000008:", ":r28000080:00000008:"}));
}

TEST(BlockTransfer, WriteWithoutEraseFillsTheWholeRegion) {
  device_test::FakeScanner scanner("V250.3");
  ChannelMemoryIO_BlockTransfer io(&scanner, region(0x18000000, 256, false), nullptr, "X");
  // Five bytes are given, yet all 512 bytes of the region go out in four transfers, because
  // without an erase the rest has to be filled explicitly.
  ASSERT_EQ(io.WriteAll({1, 2, 3, 4, 5}), 0);
  EXPECT_EQ(prefixed(scanner.sent, ":w").size(), 4u);
  EXPECT_EQ(scanner.flash[0x18000000], 2);
  EXPECT_EQ(scanner.flash[0x18000001], 1);
  EXPECT_EQ(scanner.flash[0x18000002], 4);
  EXPECT_EQ(scanner.flash[0x18000003], 3);
  // The short last word is padded in the host image, so the scanner holds it filler first.
  EXPECT_EQ(scanner.flash[0x18000004], 0xFF);
  EXPECT_EQ(scanner.flash[0x18000005], 5);
  EXPECT_EQ(scanner.flash[0x180001FF], 0xFF);
  EXPECT_TRUE(prefixed(scanner.sent, ":c").empty());
}

TEST(BlockTransfer, WriteWithEraseSendsOnlyTheDataChunk) {
  device_test::FakeScanner scanner("V250.3");
  scanner.busyPolls = 2;
  // The region is 0x20000 bytes, so chunks of 0x10000 take two erase commands. The five data bytes
  // then need a single transfer, and the remainder is left as erased.
  ChannelMemoryIO_BlockTransfer io(&scanner, region(0x18000000, 0x10000, true, 0x10000), nullptr, "X");
  io.SetPollIntervalMs(1);
  ASSERT_EQ(io.WriteAll({1, 2, 3, 4, 5}), 0);
  EXPECT_EQ(prefixed(scanner.sent, ":c"),
            (std::vector<std::string>{":c18000000:10000:", ":c18010000:10000:"}));
  EXPECT_EQ(prefixed(scanner.sent, ":w"), std::vector<std::string>{":w18000000:00000080:"});
  EXPECT_EQ(scanner.level, 0);
}

TEST(BlockTransfer, EraseThatStaysBusyFails) {
  device_test::FakeScanner scanner("V250.3");
  // 100 busy answers outlast the poll limit of 3, so the wait must give up instead of running on.
  scanner.busyPolls = 100;
  ChannelMemoryIO_BlockTransfer io(&scanner, region(0x18000000, 64, true, 0, 3), nullptr, "X");
  io.SetPollIntervalMs(1);
  EXPECT_EQ(io.Erase(), ORVA::ERR_DEVICE_IO);
  EXPECT_EQ(prefixed(scanner.sent, ":s").size(), 4u);  // the poll limit plus one
  EXPECT_EQ(scanner.level, 0);
  EXPECT_EQ(scanner.sent.back(), "pw ");
}

TEST(BlockTransfer, ReadAnswerWithoutColonIsAnIoError) {
  // A scanner that answers reads from its script, not from its flash.
  struct Plain : device_test::FakeScanner {
    using FakeScanner::FakeScanner;
    int ExecuteCmd(const uint8_t* c, uint32_t n, uint8_t* s, int32_t f, void* a, uint32_t size) override {
      // Naming ScriptedTransport bypasses the FakeScanner override, so the scripted text is
      // returned.
      return ScriptedTransport::ExecuteCmd(c, n, s, f, a, size);
    }
  } plain("V250.3");
  plain.script[":r18000000:00000080:"] = {0, 0, "x"};
  ChannelMemoryIO_BlockTransfer io(&plain, region(0x18000000, 64, false), nullptr, "X");
  std::vector<uint8_t> out;
  EXPECT_EQ(io.ReadFromDevice(out), ORVA::ERR_DEVICE_IO);
}

// Every command of a write through WriteToDevice, erase, data and read-back, in order.
TEST(BlockTransfer, GoldenWriteTranscript) {
  // With erase, one busy answer means two status polls, and erase and data each get their own rise
  // to level 4 and return to 0. Without it, the second transfer is pure filler. Both cases read
  // back 6 bytes at level 1, since five data bytes are padded to three words.
  struct Case {
    bool erase;
    std::vector<uint8_t> data;
    std::vector<std::string> expected;
  } cases[] = {
      {true,
       {1, 2, 3, 4, 5},
       {level(4), ":c18000000:0:", ":s", ":s", level(0), level(4),
        withData(":w18000000:00000080:", {2, 1, 4, 3, 0xFF, 5}), level(0), level(1),
        ":r18000000:00000006:", level(0)}},
      {false,
       {1, 2, 3, 4, 5, 6},
       {level(4), withData(":w18000000:00000080:", {2, 1, 4, 3, 6, 5}), withData(":w18000080:00000080:", {}),
        level(0), level(1), ":r18000000:00000006:", level(0)}},
  };
  for (const auto& c : cases) {
    Recorder scanner("V250.3");
    scanner.busyPolls = 1;
    ChannelMemoryIO_BlockTransfer io(&scanner, region(0x18000000, 128, c.erase), nullptr, "X");
    io.SetPollIntervalMs(1);
    ASSERT_EQ(io.WriteToDevice(c.data), 0) << c.erase;
    EXPECT_EQ(scanner.wire, c.expected) << c.erase;
    EXPECT_EQ(scanner.level, 0);
  }
}

// A short last word is data first, filler after in the host image; the read-back is compared
// with that same padded image, so odd sizes write successfully and read back whole.
TEST(BlockTransfer, OddAndEvenSizesRoundTrip) {
  for (bool erase : {false, true}) {
    // The sizes sit around the word and transfer boundaries, and 256 fills the region exactly.
    for (size_t n : {1u, 5u, 6u, 127u, 129u, 255u, 256u}) {
      device_test::FakeScanner scanner("V250.3");
      ChannelMemoryIO_BlockTransfer io(&scanner, region(0x18000000, 128, erase), nullptr, "X");
      io.SetPollIntervalMs(1);
      std::vector<uint8_t> data(n);
      // Neighbouring bytes differ, so a wrong swap or offset shows up; values wrap to 0 from index
      // 240 on.
      for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(0x10 + i);
      ASSERT_EQ(io.WriteToDevice(data), 0) << n << " " << erase;
      if (n % 2) {
        // Swapping the padded last word puts the filler first: with n = 5, offset 4 holds FF and
        // offset 5 holds the last byte, 0x14.
        EXPECT_EQ(scanner.flash[0x18000000 + n - 1], 0xFF) << n;
        EXPECT_EQ(scanner.flash[0x18000000 + n], data.back()) << n;
      }
      std::vector<uint8_t> back;
      // Asking for n bytes, not whole words, must leave the filler out again.
      ASSERT_EQ(io.ReadFromDevice(back, 0, static_cast<uint32_t>(n)), 0);
      EXPECT_EQ(back, data) << n << " " << erase;
    }
  }
}

TEST(BlockTransfer, PadsTheShortLastUnitWhereTheHostImageHoldsTheFiller) {
  device_test::FakeScanner scanner("V250.3");
  ChannelMemoryIO_BlockTransfer io(&scanner, region(0x18000000, 16, false), nullptr, "X");
  // The filler follows the data because this is still host order. Even-sized and empty images gain
  // nothing.
  EXPECT_EQ(io.PadToUnits({1, 2, 3, 4, 5}), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0xFF}));
  EXPECT_EQ(io.PadToUnits({1, 2}), (std::vector<uint8_t>{1, 2}));
  EXPECT_TRUE(io.PadToUnits({}).empty());
}

// A failed read or write still returns the scanner to access level 0.
TEST(BlockTransfer, FailuresEndAtLevelZero) {
  // In order, the failures hit the second read transfer, the second write transfer, the read-back
  // after a write, the data transfer after an erase, and the erase itself.
  struct Case {
    const char* failOn;
    bool write, erase;
  } cases[] = {{":r18000080", false, false},
               {":w18000080", true, false},
               {":r18000000", true, false},
               {":w18000000", true, true},
               {":c", true, true}};
  for (const auto& c : cases) {
    Recorder scanner("V250.3");
    scanner.failOn = c.failOn;
    ChannelMemoryIO_BlockTransfer io(&scanner, region(0x18000000, 128, c.erase), nullptr, "X");
    io.SetPollIntervalMs(1);
    std::vector<uint8_t> out;
    EXPECT_EQ(c.write ? io.WriteToDevice({1, 2, 3}) : io.ReadFromDevice(out), ORVA::ERR_DEVICE_IO)
        << c.failOn;
    // A failOn still set would mean the call failed for some other reason than the intended
    // command.
    EXPECT_TRUE(scanner.failOn.empty()) << c.failOn << " was never sent";
    EXPECT_EQ(scanner.level, 0) << c.failOn;
    EXPECT_EQ(scanner.wire.back(), level(0)) << c.failOn;
  }
}

TEST(BlockTransfer, BlockInformation) {
  // An answer holds a hexadecimal size, an erase flag where 1 gives true and 2 gives false, and a
  // name.
  struct Case {
    const char* answer;
    ORVA::StatusCode code;
    uint32_t size;
    bool erase;
    const char* name;
  } cases[] = {
      {"10000 1 DPC", 0, 0x10000, true, "DPC"},
      {"10000 2 X", 0, 0x10000, false, "X"},
      {"10000", ORVA::ERR_DEVICE_READ_PARAM, 7, true, "keep"},
  };
  for (const auto& c : cases) {
    device_test::FakeScanner scanner("V250.3");
    scanner.script[":t18000000"] = {0, 0, c.answer};
    // These presets match the expectations of the incomplete answer, which must leave the three
    // outputs untouched.
    uint32_t size = 7;
    bool erase = true;
    std::string name = "keep";
    EXPECT_EQ(ChannelMemoryIO_BlockTransfer::GetBlockInfo(&scanner, 0x18000000, &size, &erase, &name),
              c.code);
    EXPECT_EQ(size, c.size) << c.answer;
    EXPECT_EQ(erase, c.erase) << c.answer;
    EXPECT_EQ(name, c.name) << c.answer;
  }
}

}  // namespace
