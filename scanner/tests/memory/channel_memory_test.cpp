/*
 * Checks how ORVA::ChannelMemory loads, edits and stores the blocks of a fixed-size scanner
 * region, and above all that damaged or refused input leaves the stored bytes alone. Tests build a
 * region image with block() and regionWith(), put a ChannelMemory over it through a transport,
 * then compare return codes, the block list and the raw bytes. VectorIO serves the tests of the
 * memory itself; StoredRegion puts the same kind of image into a FakeScanner, so that real
 * transports are exercised too. Each backing vector or scanner is declared before the memory that
 * uses it and so outlives it.
 */
#include <gtest/gtest.h>

#include "device_test/FakeScanner.h"
#include "foundation/ByteArrayArchive.h"
#include "foundation/Crc32.h"
#include "scanner/ChannelMemory.h"
#include "scanner/ChannelMemoryIO_BlockTransfer.h"
#include "scanner/ChannelMemoryIO_LegacyFirmware.h"
#include "scanner/DeviceOptionList.h"

namespace {

using ORVA::ChannelMemory;

// A region transport over a byte vector, counting the writes.
class VectorIO : public ORVA::ChannelMemoryIO {
 public:
  // The base class is built before bytes_, so the geometry has to come from the constructor
  // argument. The size at this moment fixes the region: 8 bytes with 4-byte units give 2 units.
  // The vector is only borrowed and must outlive this object.
  VectorIO(std::vector<uint8_t>* bytes, int32_t unitBytes = 1)
      : ChannelMemoryIO(makeGeometry(static_cast<int32_t>(bytes->size()), unitBytes), nullptr, "vec"),
        bytes_(bytes) {}
  // Appends to out instead of replacing its contents. The range must lie inside the vector,
  // because the iterators are formed straight from offset and length. The failure check comes
  // first, so a failed read leaves out untouched.
  ORVA::StatusCode ReadRange(std::vector<uint8_t>& out, uint32_t offset, uint32_t length) override {
    if (failReads) return ORVA::ERR_DEVICE_IO;
    out.insert(out.end(), bytes_->begin() + offset, bytes_->begin() + offset + length);
    return 0;
  }
  ORVA::StatusCode ReadAll(std::vector<uint8_t>& out) override { return ReadRange(out, 0, bytes_->size()); }
  // The region is filled with 0xFF before the copy, so no bytes of a longer earlier image survive
  // behind a shorter one. The data must not be longer than the region.
  ORVA::StatusCode WriteAll(const std::vector<uint8_t>& data) override {
    ++writes;
    std::fill(bytes_->begin(), bytes_->end(), 0xFF);
    std::copy(data.begin(), data.end(), bytes_->begin());
    return 0;
  }
  ORVA::StatusCode Erase() override { return 0; }
  // Read by the tests through the raw pointer they keep, to tell a change that reached the region
  // from one that was refused.
  int writes = 0;
  // Can be switched in the middle of a test, so one memory object sees a failing load and then a
  // working one.
  bool failReads = false;

 private:
  static ORVA::ChannelMemoryGeometry makeGeometry(int32_t size, int32_t unitBytes) {
    ORVA::ChannelMemoryGeometry g;
    g.unitCount = size / unitBytes;
    g.unitBytes = unitBytes;
    return g;
  }
  std::vector<uint8_t>* bytes_;
};

// Builds one stored block: length, tag and CRC-32 of the data as big-endian 32-bit words, then the
// data. The header takes 12 bytes, so 6 data bytes give a block of 18.
std::vector<uint8_t> block(uint32_t tag, const std::vector<uint8_t>& data, bool breakCrc = false) {
  std::vector<uint8_t> out;
  ByteArrayArchive::AppendUInt32BE(out, static_cast<uint32_t>(data.size()));
  ByteArrayArchive::AppendUInt32BE(out, tag);
  // Flipping the lowest bit is enough to make the check fail, while length and tag stay plausible;
  // only the CRC can then reveal the damage.
  ByteArrayArchive::AppendUInt32BE(out, Crc32Of(data.data(), data.size()) ^ (breakCrc ? 1u : 0u));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Joins the blocks without gaps and pads with 0xFF, the value of erased bytes. The blocks must fit
// into size, since resize would otherwise cut off the tail.
std::vector<uint8_t> regionWith(std::initializer_list<std::vector<uint8_t>> blocks, size_t size = 256) {
  std::vector<uint8_t> r;
  for (const auto& b : blocks) r.insert(r.end(), b.begin(), b.end());
  r.resize(size, 0xFF);
  return r;
}

// An erased region reads as a length of 0xFFFFFFFF. That counts as the end of the blocks and not
// as a failed load, so EnsureLoaded succeeds with a count of 0.
TEST(ChannelMemory, ErasedRegionIsAnEmptyTaggedMemory) {
  std::vector<uint8_t> region(256, 0xFF);
  ChannelMemory memory(new VectorIO(&region), 1, ORVA::MEMORY_FORMAT_TAGGED, nullptr, "SN");
  EXPECT_TRUE(memory.EnsureLoaded());
  EXPECT_EQ(memory.GetBlockCount(), 0);
  std::vector<uint8_t> out;
  EXPECT_EQ(memory.ReadBlock(2, out), -1);
}

TEST(ChannelMemory, WritesTheBlockLayout) {
  std::vector<uint8_t> region(256, 0xFF);
  auto* io = new VectorIO(&region);
  ChannelMemory memory(io, 1, ORVA::MEMORY_FORMAT_TAGGED, nullptr, "SN");
  std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(memory.WriteBlock(data, 2, true), 0);
  EXPECT_EQ(std::vector<uint8_t>(region.begin(), region.begin() + 18), block(2, data));
  // Byte 18 is the first one behind the 12-byte header and 6 data bytes, and must still be filler.
  EXPECT_EQ(region[18], 0xFF);
  EXPECT_EQ(io->writes, 1);
}

TEST(ChannelMemory, DamagedBlockEndsTheImage) {
  std::vector<uint8_t> region = regionWith({block(2, {1, 2}), block(3, {7}, true), block(4, {9})});
  ChannelMemory memory(new VectorIO(&region), 6, ORVA::MEMORY_FORMAT_TAGGED, nullptr, "SN");
  ASSERT_TRUE(memory.EnsureLoaded());
  // Block 4 is intact but lies behind the damaged block 3. Loading stops at the damage, so only
  // block 2 is listed.
  EXPECT_EQ(memory.GetBlockCount(), 1);
  uint32_t tag = 0;
  EXPECT_EQ(memory.GetBlockTag(0, &tag), 0);
  EXPECT_EQ(tag, 2u);
  EXPECT_EQ(memory.GetBlockTag(1, &tag), -1);
  EXPECT_EQ(memory.GetBlockTag(-1, &tag), -1);
}

TEST(ChannelMemory, ReplaceRemoveAndRefuse) {
  std::vector<uint8_t> region = regionWith({block(2, {1}), block(5, {2, 3})});
  auto* io = new VectorIO(&region);
  ChannelMemory memory(io, 6, ORVA::MEMORY_FORMAT_TAGGED, nullptr, "SN");
  // Removing a tag that is not there counts as success and changes nothing.
  EXPECT_EQ(memory.RemoveBlock(7, false), 0);
  EXPECT_EQ(memory.GetBlockCount(), 2);
  EXPECT_EQ(memory.RemoveBlock(5, true), 0);
  EXPECT_EQ(memory.GetBlockCount(), 1);
  // Tag 0 is refused as a block tag; the corruption tests below also treat a stored tag of 0 as
  // damage.
  EXPECT_EQ(memory.WriteBlock({1}, 0, true), -1);
  EXPECT_EQ(memory.GetBlockCount(), 1);

  ASSERT_EQ(memory.WriteBlock({8, 8}, 2, true), 0);  // replaced in place
  EXPECT_EQ(memory.GetBlockCount(), 1);
  std::vector<uint8_t> out;
  EXPECT_EQ(memory.ReadBlock(2, out), 0);
  EXPECT_EQ(out, (std::vector<uint8_t>{8, 8}));

  // With its header the block needs 312 bytes, more than the 256 of the region, so the size check
  // has to include the header.
  EXPECT_EQ(memory.WriteBlock(std::vector<uint8_t>(300, 1), 9, true), ORVA::ERR_DEVICE_INSUFFICIENT_MEMORY);
  int before = io->writes;
  EXPECT_EQ(memory.RemoveBlock(9, false), 0);
  EXPECT_EQ(io->writes, before);
}

// Stored, an empty block's length of 0 would end the region and hide the blocks after it.
TEST(ChannelMemory, AnEmptyBlockIsRefusedAndTheRegionKept) {
  // The three tags take different paths through an edit: 2 and 5 replace an existing block, 9
  // would add one. None of them may change the list or the region.
  for (uint32_t tag : {2u, 5u, 9u}) {  // replacing the first, the last, appended
    SCOPED_TRACE(tag);
    std::vector<uint8_t> region = regionWith({block(2, {1}), block(5, {2, 3})});
    const std::vector<uint8_t> before = region;
    auto* io = new VectorIO(&region);
    ChannelMemory memory(io, 6, ORVA::MEMORY_FORMAT_TAGGED, nullptr, "SN");
    EXPECT_EQ(memory.WriteBlock({}, tag, true), -1);
    EXPECT_EQ(memory.GetBlockCount(), 2);
    EXPECT_EQ(io->writes, 0);
    EXPECT_EQ(region, before);
    // A second memory loads the region afresh, which proves that block 5 can still be reached in
    // the stored bytes and not just in the first object's list.
    ChannelMemory again(new VectorIO(&region), 6, ORVA::MEMORY_FORMAT_TAGGED, nullptr, "SN");
    std::vector<uint8_t> out;
    EXPECT_EQ(again.ReadBlock(5, out), 0);
    EXPECT_EQ(out, (std::vector<uint8_t>{2, 3}));
  }
}

TEST(ChannelMemory, RemovingTheLastBlockWritesAnEmptyRegion) {
  std::vector<uint8_t> region = regionWith({block(2, {1})});
  ChannelMemory memory(new VectorIO(&region), 6, ORVA::MEMORY_FORMAT_TAGGED, nullptr, "SN");
  EXPECT_EQ(memory.RemoveBlock(2, true), 0);
  // With no block left, the place of the first length holds filler again, so the region loads as
  // empty.
  EXPECT_EQ(region[0], 0xFF);
}

TEST(ChannelMemory, UntaggedRegionIsOneBlock) {
  std::vector<uint8_t> region = {1, 2, 3, 4};
  ChannelMemory memory(new VectorIO(&region), 4, ORVA::MEMORY_FORMAT_UNTAGGED, nullptr, "SN");
  std::vector<uint8_t> out;
  // The tag has no meaning in an untagged region: 77 was never stored, yet the whole region comes
  // back.
  ASSERT_EQ(memory.ReadBlock(77, out), 0);
  EXPECT_EQ(out, region);
  // Shorter data replaces the whole content, and the two bytes left over become filler instead of
  // keeping 3 and 4.
  ASSERT_EQ(memory.WriteBlock({9, 9}, 1, true), 0);
  EXPECT_EQ(region, (std::vector<uint8_t>{9, 9, 0xFF, 0xFF}));
}

TEST(ChannelMemory, UnreadableRegionAndRetry) {
  std::vector<uint8_t> region = regionWith({block(2, {1})});
  auto* io = new VectorIO(&region);
  ChannelMemory memory(io, 6, ORVA::MEMORY_FORMAT_TAGGED, nullptr, "SN");
  io->failReads = true;
  std::vector<uint8_t> out;
  EXPECT_EQ(memory.ReadBlock(2, out), ORVA::ERR_DEVICE_READ_PARAM);
  // A write must load the existing blocks first. Going ahead after a failed load would store the
  // new block alone and lose block 2.
  EXPECT_EQ(memory.WriteBlock({1}, 3, true), ORVA::ERR_DEVICE_READ_PARAM);
  io->failReads = false;
  // The failure is not remembered: the next call loads again. The count of 1 shows that the
  // refused block 3 was not kept for later.
  EXPECT_EQ(memory.ReadBlock(2, out), 0);
  EXPECT_EQ(memory.GetBlockCount(), 1);
}

TEST(ChannelMemory, ArchiveExchangeReversesUnits) {
  std::vector<uint8_t> region(8, 0xFF);
  std::copy_n(std::vector<uint8_t>{1, 2, 3, 4, 5}.begin(), 5, region.begin());
  ChannelMemory memory(new VectorIO(&region, 4), 4, ORVA::MEMORY_FORMAT_UNTAGGED, nullptr, "SN");
  // The untagged image is the whole region; cut it to five bytes first.
  ASSERT_EQ(memory.WriteBlock({1, 2, 3, 4, 5}, 1, false), 0);
  ByteArrayArchive archive;
  ASSERT_EQ(memory.Serialize(archive), 0);
  // Each 4-byte unit is reversed, and the short last one is padded before that: 5 FF FF FF becomes
  // FF FF FF 5. Without the padding first, the 5 would land at the wrong end of its unit.
  EXPECT_EQ(archive.GetData(), (std::vector<uint8_t>{4, 3, 2, 1, 0xFF, 0xFF, 0xFF, 5}));

  std::vector<uint8_t> other(8, 0);
  ChannelMemory copy(new VectorIO(&other, 4), 4, ORVA::MEMORY_FORMAT_UNTAGGED, nullptr, "SN");
  // Reading the archive reverses the units again, so the bytes reach the second region in their
  // original order, with the padding behind them.
  ASSERT_EQ(copy.Deserialize(archive), 0);
  EXPECT_EQ(other, (std::vector<uint8_t>{1, 2, 3, 4, 5, 0xFF, 0xFF, 0xFF}));
}

std::vector<uint8_t> withoutLastByte(std::vector<uint8_t> b) {
  b.pop_back();
  return b;
}

// A memory handed in through an archive replaces the scanner's only when every block is whole.
TEST(ChannelMemory, DamagedArchiveIsRefusedAndNothingIsWritten) {
  // The sizes leave filler behind the blocks, so the fault named in each row is what decides. For
  // the block cut short the length still says 3 while 2 data bytes remain.
  struct Case {
    const char* name;
    std::vector<uint8_t> archive;
    ORVA::StatusCode code;
  } cases[] = {
      {"bad CRC after a good block", regionWith({block(2, {9, 9}), block(5, {1}, true)}, 40), -1},
      {"tag zero first", regionWith({block(0, {9, 9})}, 20), -1},
      {"block cut short", withoutLastByte(block(2, {9, 9, 9})), -1},
      {"empty", {}, -1},
      // A length of 0 ends the stored sequence: the blocks after it would not load again.
      {"an empty block before another", regionWith({block(2, {9, 9}), block(7, {}), block(5, {1})}, 60), -1},
      {"an empty block last", regionWith({block(2, {9, 9}), block(7, {})}, 40), -1},
      {"whole blocks and filler", regionWith({block(2, {9, 9})}, 20), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> region = regionWith({block(2, {1, 2})});
    const std::vector<uint8_t> before = region;
    auto* io = new VectorIO(&region);
    ChannelMemory memory(io, 6, ORVA::MEMORY_FORMAT_TAGGED, nullptr, "SN");
    ByteArrayArchive archive;
    archive.GetData() = c.archive;
    EXPECT_EQ(memory.Deserialize(archive), c.code);
    std::vector<uint8_t> out;
    // Reading back through the same memory shows which content is in effect: the stored {1, 2}
    // after a refusal, the archive's {9, 9} after success.
    ASSERT_EQ(memory.ReadBlock(2, out), 0);
    if (c.code != 0) {
      EXPECT_EQ(io->writes, 0);
      EXPECT_EQ(region, before);
      EXPECT_EQ(out, (std::vector<uint8_t>{1, 2}));
    } else {
      EXPECT_EQ(io->writes, 1);
      EXPECT_EQ(out, (std::vector<uint8_t>{9, 9}));
    }
  }
}

TEST(ChannelMemory, OptionMemoryOverWordCommands) {
  device_test::FakeScanner scanner("V130.62");
  ORVA::ChannelMemoryGeometry g;
  g.start = 64;
  g.unitCount = 64;
  g.unitBytes = 4;
  {
    // The inner scope destroys this memory before the next one is built, so the second can get the
    // block only from the scanner's words.
    ChannelMemory memory(new ORVA::ChannelMemoryIO_LegacyFirmware(&scanner, g, nullptr, "SN", true), 1,
                         ORVA::MEMORY_FORMAT_TAGGED, nullptr, "SN");
    ASSERT_EQ(memory.WriteBlock({0, 1, 2, 1}, 2, true), 0);
  }
  // Unit 0 sits in word 64 and carries the length 4; word 65 carries the tag 2.
  EXPECT_EQ(scanner.words[64], 4u);
  EXPECT_EQ(scanner.words[65], 2u);
  ChannelMemory again(new ORVA::ChannelMemoryIO_LegacyFirmware(&scanner, g, nullptr, "SN", true), 1,
                      ORVA::MEMORY_FORMAT_TAGGED, nullptr, "SN");
  std::vector<uint8_t> out;
  ASSERT_EQ(again.ReadBlock(2, out), 0);
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 1, 2, 1}));
}

// The same 256-byte tagged region in a scanner, behind either transport.
struct StoredRegion {
  bool blockTransfer;
  device_test::FakeScanner scanner{"V250.3"};

  void store(const std::vector<uint8_t>& region) {
    for (size_t i = 0; i < region.size(); ++i) {
      // Flipping the lowest index bit swaps the bytes of each 2-byte unit: region byte 0 goes to
      // offset 1, byte 1 to offset 0, byte 2 to offset 3.
      if (blockTransfer) scanner.flash[0x18000000 + (i ^ 1)] = region[i];  // 2-byte units, reversed
    }
    // Four region bytes form one big-endian word, so the 256 bytes fill words 64 to 127.
    for (size_t i = 0; !blockTransfer && i + 4 <= region.size(); i += 4)
      scanner.words[64 + i / 4] = ByteArrayArchive::ReadUInt32BE(region, static_cast<int32_t>(i));
  }
  // Both geometries describe 256 bytes, 128 units of 2 or 64 units of 4, so one image suits either
  // transport. The transport points at this object's scanner, so the StoredRegion must outlive it.
  ORVA::ChannelMemoryIO* io() {
    ORVA::ChannelMemoryGeometry g;
    if (blockTransfer) {
      g.start = 0x18000000;
      g.unitCount = 128;
      g.unitBytes = 2;
      g.transferSize = 128;
      return new ORVA::ChannelMemoryIO_BlockTransfer(&scanner, g, nullptr, "SN");
    }
    g.start = 64;
    g.unitCount = 64;
    g.unitBytes = 4;
    return new ORVA::ChannelMemoryIO_LegacyFirmware(&scanner, g, nullptr, "SN", true);
  }
  // Counts sent commands by prefix, covering the writing commands of both transports, so a test
  // can demand 0 whichever one it uses.
  size_t writesSent() const {
    size_t n = 0;
    for (const auto& c : scanner.sent)
      n += c.rfind("kpw", 0) == 0 || c.rfind(":w", 0) == 0 || c.rfind(":c", 0) == 0;
    return n;
  }
};

// good, then the first `keep` bytes of damaged, filling the region exactly.
std::vector<uint8_t> cutAtRegionEnd(const std::vector<uint8_t>& damaged, size_t keep) {
  // The good block takes 256 - keep bytes with its header. For keep = 14 it holds 230 data bytes
  // and ends at 242, leaving room for the second header and 2 of its 4 data bytes.
  std::vector<uint8_t> good = block(3, std::vector<uint8_t>(256 - 12 - keep, 7));
  good.insert(good.end(), damaged.begin(), damaged.begin() + keep);
  return good;
}

// Overwrites only the big-endian length in the first four bytes. Tag, CRC and data stay as they
// were, so the length is the only thing wrong.
std::vector<uint8_t> withLength(std::vector<uint8_t> b, uint32_t length) {
  for (int k = 0; k < 4; ++k) b[k] = static_cast<uint8_t>(length >> (24 - 8 * k));
  return b;
}

// A damaged option block is not loaded, whatever the damage: the blocks before it stay usable,
// the option list reports ERR_DEVICE_READ_PARAM and keeps what it held, and nothing is written.
TEST(ChannelMemory, CorruptionTable) {
  const std::vector<uint8_t> options = {0, 1, 2, 2};  // one pair (2, 2)
  const std::vector<uint8_t> before = block(3, {7, 7});
  // For the row just past the region end, 14 bytes of the first block and a 12-byte header leave
  // 230 bytes; the length of 231 is the smallest that does not fit.
  struct Case {
    const char* name;
    std::vector<uint8_t> region;
  } cases[] = {
      {"bad CRC", regionWith({before, block(2, options, true)})},
      {"length beyond the region", regionWith({before, withLength(block(2, options), 0x1000)})},
      {"length past the region end", regionWith({before, withLength(block(2, options), 256 - 14 - 12 + 1)})},
      {"length zero", regionWith({before, withLength(block(2, options), 0)})},
      {"tag zero", regionWith({before, block(0, options)})},
      {"data cut by the region end", cutAtRegionEnd(block(2, options), 14)},
      {"truncated tag", cutAtRegionEnd(block(2, options), 6)},
      {"truncated header", cutAtRegionEnd(block(2, options), 3)},
  };
  for (bool blockTransfer : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (blockTransfer ? " (block transfer)" : " (words)"));
      ASSERT_EQ(c.region.size(), 256u);
      StoredRegion stored{blockTransfer};
      stored.store(c.region);
      // Copies taken before the load, so that any change to the scanner's storage shows up, even
      // one made by a command writesSent does not count.
      const auto words = stored.scanner.words;
      const auto flash = stored.scanner.flash;
      ChannelMemory memory(stored.io(), 1, ORVA::MEMORY_FORMAT_TAGGED, nullptr, "SN");
      ASSERT_TRUE(memory.EnsureLoaded());
      EXPECT_EQ(memory.GetBlockCount(), 1);
      std::vector<uint8_t> out;
      EXPECT_EQ(memory.ReadBlock(2, out), -1);
      EXPECT_EQ(memory.ReadBlock(3, out), 0);
      // Byte 3 is the low byte of the first block's length. It is the whole length here, since the
      // good blocks hold at most 241 bytes.
      EXPECT_EQ(out.size(), c.region[3] + 0u);

      // Gives the list something to lose: a load that cleared it before failing would drop the
      // pair (11, 1).
      ORVA::DeviceOptionList list;
      list.Set(11, 1);
      EXPECT_EQ(list.LoadFromMemory(&memory, 2), ORVA::ERR_DEVICE_READ_PARAM);
      EXPECT_EQ(list.Pairs(), (std::vector<std::pair<uint8_t, uint8_t>>{{11, 1}}));
      EXPECT_EQ(stored.writesSent(), 0u);
      EXPECT_EQ(stored.scanner.words, words);
      EXPECT_EQ(stored.scanner.flash, flash);
    }
  }
  // The same block undamaged loads.
  StoredRegion stored{false};
  stored.store(regionWith({before, block(2, options)}));
  ChannelMemory memory(stored.io(), 1, ORVA::MEMORY_FORMAT_TAGGED, nullptr, "SN");
  ORVA::DeviceOptionList list;
  EXPECT_EQ(list.LoadFromMemory(&memory, 2), 0);
  EXPECT_EQ(list.Pairs(), (std::vector<std::pair<uint8_t, uint8_t>>{{2, 2}}));
}

// A load that fails part-way leaves no blocks listed; the retry lists each block once.
TEST(ChannelMemory, FailedPartialLoadLeavesTheListCleared) {
  StoredRegion stored{false};
  stored.store(regionWith({block(3, {1, 2, 3, 4}), block(2, {0, 1, 2, 2})}));
  // Block 3 fills words 0x40 to 0x43 and block 2 starts at 0x44, so 0x47 is its data word. The
  // first block has been read in full when this failure comes.
  stored.scanner.script["kpr 47"] = {-1, 0, ""};  // a word of the second block
  ChannelMemory memory(stored.io(), 1, ORVA::MEMORY_FORMAT_TAGGED, nullptr, "SN");
  EXPECT_FALSE(memory.EnsureLoaded());
  EXPECT_EQ(memory.GetBlockCount(), 0);
  ORVA::DeviceOptionList list;
  list.Set(11, 1);
  EXPECT_EQ(list.LoadFromMemory(&memory, 2), ORVA::ERR_DEVICE_READ_PARAM);
  EXPECT_EQ(memory.GetBlockCount(), 0);
  EXPECT_EQ(stored.writesSent(), 0u);
  // With the scripted failure gone the same memory loads again. A count of 3 would mean that block
  // 3 was left over from the first attempt.
  stored.scanner.script.erase("kpr 47");
  EXPECT_TRUE(memory.EnsureLoaded());
  EXPECT_EQ(memory.GetBlockCount(), 2);
}

}  // namespace
