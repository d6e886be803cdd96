#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "device_io/Device.h"
#include "device_io_test/ScriptedTransport.h"

namespace {

using device_io::Device;

// Block writes are refused as on every bus; the register block answers only where it is set.
class FakeTransport : public device_io_test::ScriptedTransport {
 public:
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
    int32_t value = 12345;
    Device::ConvertAnswer(reinterpret_cast<const uint8_t*>(c.raw), std::strlen(c.raw), c.format, &value);
    EXPECT_EQ(value, c.value) << c.raw;
  }
}

TEST(TransportAnswer, TextBinaryAndNone) {
  const uint8_t raw[] = {'2', ' ', 'H', 'S'};
  uint8_t text[8];
  std::memset(text, 0xAA, sizeof text);
  Device::ConvertAnswer(raw, 4, device_io::ANSWER_TEXT, text);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "2 HS");
  EXPECT_EQ(text[5], 0xAA);  // n + 1 bytes, no more

  uint8_t binary[256];
  std::memset(binary, 0xAA, sizeof binary);
  Device::ConvertAnswer(raw, 4, device_io::ANSWER_BINARY, binary);
  EXPECT_EQ(binary[3], 'S');
  for (size_t i = 4; i < 256; ++i) ASSERT_EQ(binary[i], 0) << i;

  Device::ConvertAnswer(raw, 4, device_io::ANSWER_NONE, nullptr);
  int32_t untouched = 9;
  Device::ConvertAnswer(raw, 4, 7, &untouched);
  EXPECT_EQ(untouched, 9);
}

TEST(TransportBase, RegisterWordAndClosedTransport) {
  FakeTransport t;
  uint16_t word = 0x5555;
  EXPECT_EQ(t.ReadWord(1, 2, &word), 0);  // closed: nothing read
  EXPECT_EQ(word, 0x5555);
  EXPECT_EQ(t.WriteString("x"), 0);

  ASSERT_EQ(t.Init(), 0);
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
  t.stream().Buffer = table;
  t.stream().bufferCount = 2;
  EXPECT_EQ(t.GetBuffer0(1), &b);
  EXPECT_EQ(t.GetBuffer(0, 2), nullptr);
  EXPECT_EQ(t.GetBuffer(1, 0), nullptr);
  EXPECT_EQ(t.GetBuffers0(), table);
  t.stream().flags = device_io::STREAM_ACQUIRING;
  EXPECT_TRUE(t.IsStreamActive(0));
  t.stream().pipeIndex = 0x81;
  EXPECT_EQ(t.StreamPipeIndex(0), 0x81u);
  EXPECT_EQ(t.StreamPipeIndex(-1), 0u);
  EXPECT_EQ(t.StreamPipeIndex(1), 0u);
  t.stream().Buffer = nullptr;
}

}  // namespace
