/*
 * Pins down the byte format and read rules of ByteArrayArchive. The expected bytes show integers
 * stored high byte first and floating-point values low byte first, with no trace of the field
 * names. Most tests fill a block through the write methods or directly through GetData, then check
 * the values, return codes and read position. Successful reads return 0 and failed ones -1.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "foundation/ByteArrayArchive.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One row of the encoding table: a label for failure messages, a write call and the bytes it must
// produce. The lambdas capture nothing, so they convert to plain function pointers.
struct EncodeCase {
  const char* what;
  void (*write)(ByteArrayArchive&);
  Bytes bytes;
};

TEST(ByteArrayArchive, EncodesEachTypeInItsByteOrder) {
  const EncodeCase cases[] = {
      {"int -2", [](ByteArrayArchive& a) { a.WriteInt("v", -2); }, {0xFF, 0xFF, 0xFF, 0xFE}},
      {"int 0x01020304", [](ByteArrayArchive& a) { a.WriteInt("v", 0x01020304); }, {1, 2, 3, 4}},
      {"short -2", [](ByteArrayArchive& a) { a.WriteShort("v", -2); }, {0xFF, 0xFE}},
      {"char -1", [](ByteArrayArchive& a) { a.WriteChar("v", -1); }, {0xFF}},
      {"uint", [](ByteArrayArchive& a) { a.WriteUInt("v", 0xA1B2C3D4u); }, {0xA1, 0xB2, 0xC3, 0xD4}},
      {"ushort 0x1234", [](ByteArrayArchive& a) { a.WriteUShort("v", 0x1234, "desc"); }, {0x12, 0x34}},
      {"uchar", [](ByteArrayArchive& a) { a.WriteUChar("v", 0x7F); }, {0x7F}},
      {"float 1.0", [](ByteArrayArchive& a) { a.WriteFloat("v", 1.0f); }, {0x00, 0x00, 0x80, 0x3F}},
      {"double 1.0", [](ByteArrayArchive& a) { a.WriteDouble("v", 1.0); }, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"double -2.5", [](ByteArrayArchive& a) { a.WriteDouble("v", -2.5); }, {0, 0, 0, 0, 0, 0, 0x04, 0xC0}},
      {"bool true", [](ByteArrayArchive& a) { a.WriteBool("v", true); }, {0x01}},
      {"bool false", [](ByteArrayArchive& a) { a.WriteBool("v", false); }, {0x00}},
  };
  for (const auto& c : cases) {
    // A new archive for each row, since writes append and earlier bytes would spoil the
    // comparison.
    ByteArrayArchive a;
    c.write(a);
    EXPECT_EQ(a.GetData(), c.bytes) << c.what;
  }
}

// A record the way the device model writes one: mixed types, read back in the same order.
TEST(ByteArrayArchive, RoundTripsAMixedRecord) {
  ByteArrayArchive w;
  // The values sit at or near the limits of their types, where a wrong width or sign extension
  // would show.
  w.WriteInt("a", std::numeric_limits<int32_t>::min());
  w.WriteShort("b", -12345);
  w.WriteChar("c", -128);
  w.WriteUInt("d", 0xFFFFFFFFu);
  w.WriteUShort("e", 65535);
  w.WriteUChar("f", 200);
  w.WriteDouble("g", 3.141592653589793);
  w.WriteFloat("h", -0.15625f);
  w.WriteBool("i", true);
  // The sum is 27 bytes, so nothing but the values is stored. A wrong size ends the test here,
  // before the reads could fail one after another.
  ASSERT_EQ(w.GetData().size(), 4u + 2 + 1 + 4 + 2 + 1 + 8 + 4 + 1);

  ByteArrayArchive r;
  r.GetData() = w.GetData();
  int32_t a = 0;
  int16_t b = 0;
  int8_t c = 0;
  uint32_t d = 0;
  uint16_t e = 0;
  uint8_t f = 0;
  double g = 0;
  float h = 0;
  bool i = false;
  EXPECT_EQ(r.ReadInt("a", &a), 0);
  EXPECT_EQ(r.ReadShort("b", &b), 0);
  EXPECT_EQ(r.ReadChar("c", &c), 0);
  EXPECT_EQ(r.ReadUInt("d", &d), 0);
  EXPECT_EQ(r.ReadUShort("e", &e), 0);
  EXPECT_EQ(r.ReadUChar("f", &f), 0);
  EXPECT_EQ(r.ReadDouble("g", &g), 0);
  EXPECT_EQ(r.ReadFloat("h", &h), 0);
  EXPECT_EQ(r.ReadBool("i", &i), 0);
  EXPECT_EQ(a, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(b, -12345);
  EXPECT_EQ(c, -128);
  EXPECT_EQ(d, 0xFFFFFFFFu);
  EXPECT_EQ(e, 65535);
  EXPECT_EQ(f, 200);
  // Exact comparison is right for both floating-point fields, because their bits are copied and
  // not recomputed.
  EXPECT_EQ(g, 3.141592653589793);
  EXPECT_EQ(h, -0.15625f);
  EXPECT_TRUE(i);
  // Exhausted: the next read fails and the target keeps its value.
  EXPECT_EQ(r.ReadUChar("more", &f), -1);
  EXPECT_EQ(f, 200);
}

TEST(ByteArrayArchive, ShortBlockFailsWithoutConsuming) {
  ByteArrayArchive a;
  // Three bytes are too few for the four of a uint, but enough for a ushort and then a bool. The
  // failed reads in between must leave both the position and the target as they were.
  a.GetData() = {0x12, 0x34, 0x05};
  uint32_t u = 77;
  EXPECT_EQ(a.ReadUInt("u", &u), -1);
  EXPECT_EQ(u, 77u);
  EXPECT_EQ(a.GetReadPosition(), 0);
  uint16_t s = 0;
  EXPECT_EQ(a.ReadUShort("s", &s), 0);
  EXPECT_EQ(s, 0x1234);
  EXPECT_EQ(a.GetReadPosition(), 2);
  double d = 1.5;
  EXPECT_EQ(a.ReadDouble("d", &d), -1);
  EXPECT_EQ(d, 1.5);
  bool b = false;
  EXPECT_EQ(a.ReadBool("b", &b), 0);  // any non-zero byte is true
  EXPECT_TRUE(b);
  EXPECT_EQ(a.GetReadPosition(), 3);
}

TEST(ByteArrayArchive, SignedAndUnsignedReadTheSameBits) {
  ByteArrayArchive w;
  w.WriteInt("v", -2);
  ByteArrayArchive r1, r2;
  // Two archives, because each keeps its own read position and one would be exhausted after the
  // first read.
  r1.GetData() = r2.GetData() = w.GetData();
  uint32_t u = 0;
  int32_t i = 0;
  EXPECT_EQ(r1.ReadUInt("v", &u), 0);
  EXPECT_EQ(r2.ReadInt("v", &i), 0);
  EXPECT_EQ(u, 4294967294u);
  EXPECT_EQ(i, -2);
}

// The read moves the position to 1, yet the new bytes land at the end of the block and the
// position stays at 1.
TEST(ByteArrayArchive, WritesAppendIndependentOfReadPosition) {
  ByteArrayArchive a;
  a.GetData() = {1, 2};
  uint8_t v;
  EXPECT_EQ(a.ReadUChar("x", &v), 0);
  a.WriteUShort("y", 0xABCD);
  EXPECT_EQ(a.GetData(), (Bytes{1, 2, 0xAB, 0xCD}));
  EXPECT_EQ(a.GetReadPosition(), 1);
}

TEST(ByteArrayArchive, ByteHelpers) {
  ByteArrayArchive a;
  a.GetData() = {0x11, 0x22, 0x33, 0x44, 0xAB, 0xCD};

  // Big-endian reads with missing bytes at the end leaving the low positions 0.
  EXPECT_EQ(a.ReadUInt32BE(0), 0x11223344u);
  // Only AB and CD remain from index 4, so they fill the high half and the low half is 0.
  EXPECT_EQ(a.ReadUInt32BE(4), 0xABCD0000u);
  EXPECT_EQ(a.ReadUInt16BE(4), 0xABCD);
  EXPECT_EQ(a.ReadUInt16BE(5), 0xCD00);
  EXPECT_EQ(a.ReadUInt32BE(6), 0u);
  // Index -1 counts as a zero byte and shifts the others down: 00 11 22 33.
  EXPECT_EQ(a.ReadUInt32BE(-1), 0x00112233u);
  // Adding the byte offsets to this index must not wrap round to a valid one.
  EXPECT_EQ(a.ReadUInt32BE(std::numeric_limits<int32_t>::max()), 0u);

  EXPECT_EQ(a.ByteAt(0), 0x11);
  EXPECT_EQ(a.ByteAt(5), 0xCD);
  EXPECT_EQ(a.ByteAt(6), 0);
  EXPECT_EQ(a.ByteAt(-1), 0);

  uint8_t dest[4] = {0, 0, 0, 0};
  EXPECT_EQ(a.ReadReversed(0, 4, dest), 4);
  EXPECT_EQ(Bytes(dest, dest + 4), (Bytes{0x44, 0x33, 0x22, 0x11}));
  uint32_t host = 0;
  ByteArrayArchive::ReadReversed(a.GetData(), 0, 4, reinterpret_cast<uint8_t*>(&host));
  EXPECT_EQ(host, 0x11223344u);  // a big-endian stored value lands in a little-endian integer
  // Stops at the end: the last two destination bytes get the two remaining bytes.
  uint8_t tail[4] = {9, 9, 9, 9};
  // The destination is filled from its end: AB goes to tail[3], CD to tail[2], and the first two
  // bytes keep their 9.
  EXPECT_EQ(a.ReadReversed(4, 4, tail), 2);
  EXPECT_EQ(Bytes(tail, tail + 4), (Bytes{9, 9, 0xCD, 0xAB}));
  // A negative start copies nothing here, unlike ReadUInt32BE(-1), which still uses the bytes from
  // index 0 on.
  EXPECT_EQ(a.ReadReversed(-1, 4, dest), 0);
  EXPECT_EQ(a.ReadReversed(0, 0, dest), 0);
  EXPECT_EQ(a.ReadReversed(0, 4, nullptr), 0);

  ByteArrayArchive b;
  b.AppendByte(0x01);
  const uint8_t src[3] = {0xA, 0xB, 0xC};
  b.AppendReversed(3, src);
  // A count of zero and a null source both append nothing, so the result has 1 + 3 + 4 + 2 = 10
  // bytes.
  b.AppendReversed(0, src);
  b.AppendReversed(2, nullptr);
  b.AppendUInt32BE(0xDEADBEEF);
  b.AppendUInt16BE(0x0102);
  EXPECT_EQ(b.GetData(), (Bytes{0x01, 0xC, 0xB, 0xA, 0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02}));
}

TEST(ByteArrayArchive, Crc32OfTheBlock) {
  ByteArrayArchive a;
  EXPECT_EQ(a.Crc32(), 0u);
  const char* text = "123456789";
  // strlen leaves out the terminator, which would change the checksum.
  a.GetData().assign(text, text + std::strlen(text));
  EXPECT_EQ(a.Crc32(), 0xCBF43926u);  // the check value of the standard CRC-32
}

TEST(ByteArrayArchive, IsSequential) {
  ByteArrayArchive a;
  // The casts put the question through each interface in turn, as callers holding only one of them
  // would.
  EXPECT_FALSE(static_cast<IReadableArchive&>(a).IsRandomAccess());
  EXPECT_FALSE(static_cast<IWritableArchive&>(a).IsRandomAccess());
}

}  // namespace
