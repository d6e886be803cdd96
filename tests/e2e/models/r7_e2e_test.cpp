// The R7C family, the R7 and the HALVIK scanners with standby over the real chain: the block reads
// of a channel's Init in transfer-size commands that never cross a transfer boundary, and one
// capture per channel class on its simulated scanner of the size of the mode.
#include <cstdlib>
#include <string>
#include <vector>

#include "ModelRig.h"
#include "scanner/EnumNames.h"

using models_e2e::ModelRig;

namespace {

struct Block {
  uint32_t address, size;
  bool whole;  // a block of one entry is read to its end; a tagged one as far as its entries go
};

struct Read {
  uint32_t address, count;
};

// ":r<address>:<count>:", both hexadecimal.
std::vector<Read> blockReads(const std::vector<std::string>& commands) {
  std::vector<Read> reads;
  for (const std::string& c : commands) {
    if (c.compare(0, 2, ":r") != 0) continue;
    char* end = nullptr;
    const uint32_t address = std::strtoul(c.c_str() + 2, &end, 16);
    const uint32_t count = *end == ':' ? std::strtoul(end + 1, nullptr, 16) : 0;
    reads.push_back({address, count});
  }
  return reads;
}

using R7Chain = ModelRig;

// The R7C's Init with the init flag loads its six blocks; every read is at most one transfer of
// 128 bytes and stays inside one 128-byte line of the flash.
TEST_F(R7Chain, InitReadsEveryBlockInTransferLines) {
  ASSERT_NE(Open("ORVAR7C", "R7CBLK1", "empty", true), nullptr);
  ChannelOf(ORVA::CHANNEL_R7C);
  const std::vector<Read> reads = blockReads(TakeCommands("R7CBLK1"));
  const Block blocks[] = {{0x100000, 0x80000, false}, {0x180000, 0x20000, false}, {0x18000000, 512, true},
                          {0x18000200, 512, true},    {0x10000, 0x8000, true},    {0x18000, 0x8000, true}};
  ASSERT_FALSE(reads.empty());
  for (const Read& r : reads) {
    SCOPED_TRACE(testing::Message() << std::hex << r.address << " " << r.count);
    EXPECT_GT(r.count, 0u);
    EXPECT_LE(r.count, 128u);
    EXPECT_EQ(r.address / 128, (r.address + r.count - 1) / 128) << "crosses a transfer line";
    bool inside = false;
    for (const Block& b : blocks)
      inside = inside || (r.address >= b.address && r.address + r.count <= b.address + b.size);
    EXPECT_TRUE(inside) << "outside every block";
  }
  for (const Block& b : blocks) {
    SCOPED_TRACE(testing::Message() << "block at " << std::hex << b.address);
    uint32_t covered = 0;
    bool first = false;
    for (const Read& r : reads)
      if (r.address >= b.address && r.address + r.count <= b.address + b.size) {
        covered += r.count;
        first = first || r.address == b.address;
      }
    EXPECT_TRUE(first) << "the block's start is never read";
    if (b.whole) {
      EXPECT_EQ(covered, b.size);
    }
  }
}

// A factory-built channel (R7C and R7) and the HALVIK_TIR channel each deliver images of their
// mode's size.
TEST_F(R7Chain, R7CCapturesItsPreview) {
  ASSERT_NE(Open("ORVAR7C", "R7CCAP1", "finger"), nullptr);
  const SIZE s = Capture(ChannelOf(ORVA::CHANNEL_R7C), ORVA::TENPRINT_PREVIEW, 2);
  EXPECT_EQ(s.cx, 624);
  EXPECT_EQ(s.cy, 640);
}

TEST_F(R7Chain, R7CapturesAFlatFinger) {
  ASSERT_NE(Open("ORVAR7", "R7CAP1", "finger"), nullptr);
  Img8Bit image;
  const SIZE s = Capture(ChannelOf(ORVA::CHANNEL_R7_MTF), ORVA::FINGER_FLAT_0500, 1, &image);
  EXPECT_EQ(s.cx, 800);
  EXPECT_EQ(s.cy, 750);
  EXPECT_GT(Spread(image), 40) << "the finger on the platen";
}

TEST_F(R7Chain, HalvikTirCapturesAFlatFinger) {
  ASSERT_NE(Open("HALVIK_12", "TIRCAP1", "finger"), nullptr);
  ORVA::IChannel* c = ChannelOf(ORVA::CHANNEL_HALVIK_TIR);
  ExpectMemoryBlocks(c, {ORVA::MEMORY_BLOCK_CHANNEL_PARAMS, ORVA::MEMORY_BLOCK_GEO_CORR_PARAMS});
  const SIZE s = Capture(c, ORVA::FINGER_FLAT_0500, 1);
  EXPECT_EQ(s.cx, 800);
  EXPECT_EQ(s.cy, 750);
}

}  // namespace
