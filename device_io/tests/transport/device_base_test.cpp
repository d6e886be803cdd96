/*
 * Checks what device_io::Device does itself, whatever the bus: converting raw answers to numbers,
 * text or bytes, passing buffer sizes on, joining register bytes into a word, and looking up
 * buffers and stream state. The conversion tests call the static ConvertAnswer directly, while the
 * others go through a scripted transport, which needs Init before its registers or stream() are
 * used. Outputs are filled with a known pattern first, so a missing write or one too many shows
 * up.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "device_io/Device.h"
#include "device_io_test/ScriptedTransport.h"

namespace {

using device_io::Device;

// Block writes are refused as on every bus; the register block answers only where it is set.
class FakeTransport : public device_io_test::ScriptedTransport {
 public:
  // Replaces the flat register array with a sparse map, so a single address can be made to fail.
  // Bytes before the missing one are already copied by then. It does not look at open_: a read
  // that got here on a closed transport with an empty map would give -812, not 0.
  int ReadBlock(uint32_t offset, uint8_t* destination, uint32_t length) override {
    for (uint32_t i = 0; i < length; ++i) {
      auto it = registerMap.find(offset + i);
      if (it == registerMap.end()) return -812;
      destination[i] = it->second;
    }
    return 0;
  }
  std::map<uint32_t, uint8_t> registerMap;
};

// The 16-bit formats keep the low half and extend it with zeros: 70000 - 65536 = 4464, and 1ffff
// becomes 65535, not -1. In 32 bits 4294967295 wraps to -1. Leading blanks are skipped and parsing
// stops at the first character that is no digit, so "42 OK" gives 42.
TEST(TransportAnswer, NumericFormats) {
  struct Case {
    const char* raw;
    int32_t format;
    int32_t value;
  } cases[] = {
      {"70000", device_io::ANSWER_DEC16, 4464},   {"ff", device_io::ANSWER_HEX16, 255},
      {"12AB", device_io::ANSWER_HEX32, 0x12AB},  {"42 OK", device_io::ANSWER_DEC32, 42},
      {"  7", device_io::ANSWER_DEC32, 7},        {"4294967295", device_io::ANSWER_DEC32, -1},
      {"1ffff", device_io::ANSWER_HEX16, 0xFFFF},
  };
  for (const auto& c : cases) {
    // Differs from every expected value, so a conversion that reports success without storing
    // anything fails the test.
    int32_t value = 12345;
    EXPECT_EQ(0, Device::ConvertAnswer(reinterpret_cast<const uint8_t*>(c.raw), std::strlen(c.raw), c.format,
                                       &value, sizeof value));
    EXPECT_EQ(value, c.value) << c.raw;
  }
}

TEST(TransportAnswer, TextBinaryAndNone) {
  // There is no terminator here, so the one EXPECT_STREQ needs must come from ConvertAnswer.
  const uint8_t raw[] = {'2', ' ', 'H', 'S'};
  uint8_t text[8];
  std::memset(text, 0xAA, sizeof text);
  EXPECT_EQ(0, Device::ConvertAnswer(raw, 4, device_io::ANSWER_TEXT, text, sizeof text));
  EXPECT_STREQ(reinterpret_cast<char*>(text), "2 HS");
  EXPECT_EQ(text[5], 0xAA);  // n + 1 bytes, no more

  uint8_t binary[256];
  std::memset(binary, 0xAA, sizeof binary);
  EXPECT_EQ(0, Device::ConvertAnswer(raw, 4, device_io::ANSWER_BINARY, binary, sizeof binary));
  EXPECT_EQ(binary[3], 'S');
  // A binary answer clears the rest of the buffer up to its size, whereas text leaves the bytes
  // after its terminator alone.
  for (size_t i = 4; i < 256; ++i) ASSERT_EQ(binary[i], 0) << i;

  EXPECT_EQ(0, Device::ConvertAnswer(raw, 4, device_io::ANSWER_NONE, nullptr, 0));
  int32_t untouched = 9;
  // Format 7 reports success yet stores nothing.
  EXPECT_EQ(0, Device::ConvertAnswer(raw, 4, 7, &untouched, sizeof untouched));
  EXPECT_EQ(untouched, 9);
}

// A text answer goes into the caller's buffer with its terminator or not at all: nothing is
// written past the buffer, and a refused answer leaves an empty text.
TEST(TransportAnswer, TextFitsItsBufferOrIsRefused) {
  // An answer of n characters needs n + 1 bytes: "2 HS" fits 5 but not 4. Trailing zero bytes do
  // not count as text, so the 8 raw bytes of the last case fit into 4.
  struct Case {
    const char* what;
    std::string raw;
    uint32_t size;
    int result;
    std::string text;
  } cases[] = {
      {"fits exactly", "2 HS", 5, 0, "2 HS"},
      {"one byte too many", "2 HS", 4, device_io::kAnswerTooLong, ""},
      {"1023 bytes into 256", std::string(1023, 'a'), 256, device_io::kAnswerTooLong, ""},
      {"1023 bytes into 1024", std::string(1023, 'a'), 1024, 0, std::string(1023, 'a')},
      {"300 bytes into 257", std::string(300, 's'), 257, device_io::kAnswerTooLong, ""},
      {"empty answer", "", 1, 0, ""},
      {"no room at all", "x", 0, device_io::kAnswerTooLong, ""},
      {"padding cut at the buffer", std::string("abc\0\0\0\0\0", 8), 4, 0, "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The 16 extra bytes catch an overrun and keep out.data() valid when size is 0.
    std::vector<uint8_t> out(c.size + 16, 0xAA);
    EXPECT_EQ(c.result, Device::ConvertAnswer(reinterpret_cast<const uint8_t*>(c.raw.data()),
                                              static_cast<uint32_t>(c.raw.size()), device_io::ANSWER_TEXT,
                                              out.data(), c.size));
    // With size 0 there is no room even for a terminator, so there is no text to compare.
    if (c.size) {
      EXPECT_EQ(c.text, reinterpret_cast<const char*>(out.data()));
    }
    for (size_t i = c.size; i < out.size(); ++i)
      ASSERT_EQ(0xAA, out[i]) << "written past the buffer at " << i;
  }
}

// An answer array passes its own size through ExecuteCmd; a pointer without a size gets no text.
TEST(TransportAnswer, ExecuteCmdPassesTheBufferSize) {
  device_io_test::ScriptedTransport transport;
  transport.script["sn"] = {0, 0, std::string(300, 's')};
  struct {
    char answer[257];
    char guard[16];
  } small;
  // The nonzero fill makes the terminator check below prove that a refused answer really wrote
  // one.
  std::memset(&small, 0x55, sizeof small);
  EXPECT_EQ(device_io::kAnswerTooLong,
            transport.ExecuteCmd("sn", nullptr, device_io::ANSWER_TEXT, small.answer));
  EXPECT_EQ('\0', small.answer[0]);
  for (char g : small.guard) ASSERT_EQ(0x55, g);
  char large[1024];
  EXPECT_EQ(0, transport.ExecuteCmd("sn", nullptr, device_io::ANSWER_TEXT, large));
  EXPECT_EQ(std::string(300, 's'), large);
  // These are the same 1024 bytes, but as void* their size is lost, so even a text that would fit
  // is refused.
  void* unsized = large;
  EXPECT_EQ(device_io::kAnswerTooLong, transport.ExecuteCmd("sn", nullptr, device_io::ANSWER_TEXT, unsized));
  int32_t number = 0;
  transport.script["n"] = {0, 0, "42"};
  EXPECT_EQ(0, transport.ExecuteCmd("n", nullptr, device_io::ANSWER_DEC32, &number));
  EXPECT_EQ(42, number);
}

TEST(TransportBase, RegisterWordAndClosedTransport) {
  FakeTransport t;
  uint16_t word = 0x5555;
  EXPECT_EQ(t.ReadWord(1, 2, &word), 0);  // closed: nothing read
  EXPECT_EQ(word, 0x5555);
  // The write stops before WriteBlock, which would have given -1 as it does once the transport is
  // open.
  EXPECT_EQ(t.WriteString("x"), 0);

  ASSERT_EQ(t.Init(), 0);
  // The first address passed to ReadWord gives the low byte and the second the high byte: 0x12 <<
  // 8 | 0x34 = 0x1234.
  t.registerMap = {{1, 0x34}, {2, 0x12}};
  EXPECT_EQ(t.ReadWord(1, 2, &word), 0);
  EXPECT_EQ(word, 0x1234);
  word = 0x5555;
  EXPECT_EQ(t.ReadWord(1, 3, &word), -812);  // the first failure, value untouched
  EXPECT_EQ(word, 0x5555);
  EXPECT_EQ(t.WriteString("x"), -1);
  EXPECT_EQ(t.WriteBuffer(reinterpret_cast<const uint8_t*>("x"), 1), -1);
}

TEST(TransportBase, BufferTable) {
  FakeTransport t;
  ASSERT_EQ(t.Init(), 0);
  EXPECT_EQ(t.GetBuffer(0, 0), nullptr);  // no table
  uint8_t a = 0, b = 0;
  uint8_t* table[] = {&a, &b, nullptr};
  // The entry only borrows this local array, which is why the test clears the pointer at the end.
  t.stream().Buffer = table;
  t.stream().bufferCount = 2;
  EXPECT_EQ(t.GetBuffer0(1), &b);
  EXPECT_EQ(t.GetBuffer(0, 2), nullptr);
  // Init created stream 0 only, so a stream out of range yields null instead of an exception.
  EXPECT_EQ(t.GetBuffer(1, 0), nullptr);
  EXPECT_EQ(t.GetBuffers0(), table);
  t.stream().flags = device_io::STREAM_ACQUIRING;
  EXPECT_TRUE(t.IsStreamActive(0));
  t.stream().pipeIndex = 0x81;
  EXPECT_EQ(t.StreamPipeIndex(0), 0x81u);
  EXPECT_EQ(t.StreamPipeIndex(-1), 0u);
  EXPECT_EQ(t.StreamPipeIndex(1), 0u);
  // t was declared before table and is destroyed after it, so its destructor must not find a
  // pointer to the dead array.
  t.stream().Buffer = nullptr;
}

}  // namespace
