// The stored records of a channel: image-quality parameters and calibration rectangles, through
// tagged blocks of a channel memory on the fake scanner's flash, and their stored byte forms.
#include <gtest/gtest.h>

#include "PartsScanner.h"
#include "channel/CalibrationRects.h"
#include "channel/IqeParamsArchive.h"
#include "foundation/ByteArrayArchive.h"
#include "scanner/ChannelMemory.h"
#include "scanner/ChannelMemoryIO_BlockTransfer.h"
#include "scanner/EnumNames.h"

namespace ORVA {
namespace {

using parts_test::PartsScanner;

// Stores parameter records and reads them back in two ways. The flash memory built here runs the
// whole path, from archive through tagged block and block transfer to the fake scanner, and a
// second memory on the same scanner shows what was really stored. BlockMemory keeps the bare block
// instead, so that a test can cut it at a chosen byte. An archive can also work without a memory:
// Read and Write then still convert the byte form, while Set, Get and Load are refused.
std::unique_ptr<ChannelMemory> flashMemory(device_io::Device* scanner) {
  ChannelMemoryGeometry g;
  g.start = 0x28080000;
  g.unitCount = 0x400;
  g.unitBytes = 2;
  g.transferSize = 128;
  return std::make_unique<ChannelMemory>(new ChannelMemoryIO_BlockTransfer(scanner, g, nullptr, "IQE"),
                                         MEMORY_BLOCK_IQE_PARAMS, MEMORY_FORMAT_TAGGED, nullptr, "IQE");
}

// One block kept as it was written, for the stored-form tests.
struct BlockMemory : IChannelMemory {
  std::vector<uint8_t> block;
  StatusCode ReadBlock(uint32_t, std::vector<uint8_t>& out) override {
    out = block;
    return 0;
  }
  StatusCode WriteBlock(const std::vector<uint8_t>& d, uint32_t, bool) override {
    block = d;
    return 0;
  }
  StatusCode RemoveBlock(uint32_t, bool) override { return 0; }
  int GetBlockCount() override { return 1; }
  StatusCode GetBlockTag(int, uint32_t*) override { return 0; }
  int32_t GetMemoryId() override { return MEMORY_BLOCK_IQE_PARAMS; }
  bool HasMemoryId(int32_t id) override { return id == MEMORY_BLOCK_IQE_PARAMS; }
  StatusCode Deserialize(IReadableArchive&) override { return 0; }
  StatusCode Serialize(IWritableArchive&) override { return 0; }
  bool EnsureLoaded() override { return true; }
  void Dump() override {}
};

ImageQualityTestParams sample() {
  ImageQualityTestParams p;
  p.version = 4;
  p.pinX = 812.25;
  p.pinY = -3.5;
  // Key 7 goes in before key 3 and the two lists differ in length, so a mix-up of order or of
  // counts changes the stored bytes.
  p.mtf[7] = {0.5, 0.25};
  p.mtf[3] = {0.75};
  p.geo = {1.0, 2.0, 3.0};
  p.lin = {0.125};
  p.mtfVerticalRefMin = {0.3};
  p.mtfHorizontalRefMin = {0.4, 0.45};
  return p;
}

TEST(StoredRecords, IqeParamsRoundTripThroughAFreshMemory) {
  PartsScanner scanner;
  {
    auto memory = flashMemory(&scanner);
    IqeParamsArchive archive(memory.get(), 3);
    ASSERT_EQ(0, archive.Set(sample()));
  }
  auto memory = flashMemory(&scanner);
  IqeParamsArchive archive(memory.get(), 3);
  ImageQualityTestParams back;
  ASSERT_EQ(0, archive.Get(back));
  EXPECT_TRUE(back == sample());
}

// Empty lists: 8 + 8 + 2 + 2 + 2 + 1 + 2 + 2 bytes; entries go in ascending key order.
TEST(StoredRecords, IqeStoredForm) {
  // Write needs no memory behind the archive, only the parameters the archive holds, which are
  // empty here.
  IqeParamsArchive empty(nullptr, 3);
  ByteArrayArchive bytes;
  ASSERT_EQ(0, empty.Write(bytes));
  EXPECT_EQ(27u, bytes.GetData().size());

  // Records the field names in the order they are written. The names are part of what is compared,
  // so renaming a field or moving one in Write fails this test.
  struct Recorder : IWritableArchive {
    std::vector<std::string> names;
    int32_t put(const char* n) {
      names.push_back(n);
      return 0;
    }
    int32_t WriteInt(const char* n, int32_t, const char*) override { return put(n); }
    int32_t WriteShort(const char* n, int16_t, const char*) override { return put(n); }
    int32_t WriteChar(const char* n, int8_t, const char*) override { return put(n); }
    int32_t WriteUInt(const char* n, uint32_t v, const char*) override {
      // The value is added for unsigned ints because the map keys are written that way, which
      // makes their order visible. The temporary string lives until put has returned, and put
      // stores its own copy.
      return put((std::string(n) + "=" + std::to_string(v)).c_str());
    }
    int32_t WriteUShort(const char* n, uint16_t, const char*) override { return put(n); }
    int32_t WriteUChar(const char* n, uint8_t, const char*) override { return put(n); }
    int32_t WriteDouble(const char* n, double, const char*) override { return put(n); }
    int32_t WriteFloat(const char* n, float, const char*) override { return put(n); }
    int32_t WriteBool(const char* n, bool, const char*) override { return put(n); }
    bool IsRandomAccess() const override { return false; }
  } recorder;
  ImageQualityTestParams p;
  p.mtf[7] = {0.5};
  p.mtf[3] = {0.75};
  p.geo = {1.0};
  BlockMemory mem;
  IqeParamsArchive a(&mem, 3);
  // Set also keeps the parameters in the archive, and the Write below takes them from there. That
  // is why an archive with a memory is used here.
  ASSERT_EQ(0, a.Set(p));
  ASSERT_EQ(0, a.Write(recorder));
  IqeParamsArchive none(nullptr, 3);
  EXPECT_EQ(ERR_NOT_SUPPORTED, none.Set(p));
  EXPECT_EQ(ERR_NOT_SUPPORTED, none.Get(p));
  // The first index in a map entry's names is its position, not its key: key 3 is entry 0 although
  // it was inserted last. The version sits before the two reference lists, so a block that ends
  // after it still has every older field in place.
  const std::vector<std::string> expected = {"pinX",
                                             "pinY",
                                             "sizeMtf",
                                             "keyMtf_0=3",
                                             "sizeMtf_0",
                                             "mtf_0_0",
                                             "keyMtf_1=7",
                                             "sizeMtf_1",
                                             "mtf_1_0",
                                             "sizeGeo",
                                             "Geo_0",
                                             "sizeLin",
                                             "version",
                                             "sizeMtfVerticalRefMin",
                                             "sizeMtfHorizontalRefMin"};
  EXPECT_EQ(expected, recorder.names);
}

// A count that does not fit 16 bits is refused before anything reaches the memory.
TEST(StoredRecords, IqeCountsBeyondSixteenBitsAreRefused) {
  PartsScanner scanner;
  auto memory = flashMemory(&scanner);
  IqeParamsArchive archive(memory.get(), 3);
  ASSERT_EQ(0, archive.Set(sample()));
  // Forgets the commands of the valid Set, so that what is checked after the loop stems from the
  // refused calls alone.
  scanner.sent.clear();
  for (int which = 0; which < 3; ++which) {
    SCOPED_TRACE(which);
    ImageQualityTestParams p = sample();
    // 65536 is the first count that would wrap to 0 in 16 bits; 70000 further down would wrap to
    // 4464. The last case puts the long list at the very end of the record, so the counts have to
    // be checked before the first command goes out, not while sending.
    if (which == 0) p.geo.assign(65536, 1.0);
    if (which == 1) p.mtf[9].assign(65536, 1.0);
    if (which == 2) p.mtfHorizontalRefMin.assign(70000, 1.0);
    EXPECT_EQ(ERR_INVALID_PARAM_VALUE, archive.Set(p));
  }
  EXPECT_TRUE(scanner.sent.empty());
  ImageQualityTestParams back;
  ASSERT_EQ(0, archive.Get(back));
  EXPECT_TRUE(back == sample());
}

// A block cut after the version still reads (records stored before the reference lists); one cut
// inside the linearity values does not.
TEST(StoredRecords, IqeTruncatedBlocks) {
  ImageQualityTestParams p = sample();
  {
    BlockMemory mem;
    IqeParamsArchive a(&mem, 3);
    ASSERT_EQ(0, a.Set(p));
    const std::vector<uint8_t> stored = mem.block;
    // pins 16, map 2 + (4+2+16) + (4+2+8), geo 2+24, lin 2+8, version 1.
    const size_t afterVersion = 16 + 2 + 22 + 14 + 26 + 10 + 1;
    mem.block.assign(stored.begin(), stored.begin() + afterVersion);
    ImageQualityTestParams back;
    EXPECT_EQ(0, a.Get(back));
    EXPECT_EQ(4, back.version);
    EXPECT_TRUE(back.mtfVerticalRefMin.empty());
    // Leaves 86 bytes. The linearity count ends at byte 82, so only 4 of the 8 bytes of its value
    // remain.
    mem.block.assign(stored.begin(), stored.begin() + afterVersion - 5);
    ImageQualityTestParams untouched = sample();
    // A version that differs from the stored 4 shows that a failed Get leaves the caller's
    // parameters as they were.
    untouched.version = 9;
    EXPECT_GT(0, a.Get(untouched));
    EXPECT_EQ(9, untouched.version);
  }
}

TEST(StoredRecords, CalibrationRectsRoundTripAndLimits) {
  PartsScanner scanner;
  const std::vector<CalibrationRect> rects = {{10, 20, 30, 40}, {-1, 0, 1, 2}};
  {
    auto memory = flashMemory(&scanner);
    CalibrationRects calib(memory.get(), 1);
    ASSERT_EQ(0, calib.Set(rects));
  }
  auto memory = flashMemory(&scanner);
  CalibrationRects calib(memory.get(), 1);
  std::vector<CalibrationRect> back;
  ASSERT_EQ(0, calib.Load(back));
  EXPECT_EQ(rects, back);

  scanner.sent.clear();
  EXPECT_EQ(ERR_INVALID_PARAM_VALUE, calib.Set({}));
  // The stored count is one byte, so 255 is the most it can hold, and 256 would wrap to 0 and read
  // back as no rectangles.
  EXPECT_EQ(ERR_INVALID_PARAM_VALUE, calib.Set(std::vector<CalibrationRect>(256)));
  EXPECT_TRUE(scanner.sent.empty());
  // Another tag holds no rectangles.
  CalibrationRects other(memory.get(), 2);
  EXPECT_EQ(ERR_CHANNEL_NO_CALIBRATION_RECTS, other.Load(back));
  CalibrationRects none(nullptr, 1);
  EXPECT_EQ(ERR_NOT_SUPPORTED, none.Load(back));
  EXPECT_EQ(ERR_NOT_SUPPORTED, none.Set(rects));
}

TEST(StoredRecords, CalibrationRectsStoredForm) {
  // 1 count byte and four 32-bit values per rectangle; a count of 0 reads as no rectangles.
  CalibrationRects calib(nullptr, 1);
  ByteArrayArchive bytes;
  bytes.GetData() = {0};
  EXPECT_EQ(ERR_CHANNEL_NO_CALIBRATION_RECTS, calib.Read(bytes));
  ByteArrayArchive cut;
  // The count promises two rectangles, 33 bytes in all, but the data ends after 19: one whole
  // rectangle and two bytes of the next.
  cut.GetData() = {2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0};
  EXPECT_GT(0, calib.Read(cut));
}

}  // namespace
}  // namespace ORVA
