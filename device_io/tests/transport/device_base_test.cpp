#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "device_io/Device.h"

namespace {

using device_io::Device;

// A transport whose register block is a map; block writes are refused as on every bus.
class FakeTransport : public Device {
 public:
  FakeTransport() : Device("\\\\?\\usb#vid_7a2e&pid_0103#SN1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}") {}
  int Init() override {
    open_ = true;
    streams_.resize(1);
    return 0;
  }
  int Exit() override {
    open_ = false;
    streams_.clear();
    return 0;
  }
  bool IsHighSpeed() override { return true; }
  int Reserved7() override { return 0; }
  int ExecuteCmd(const uint8_t*, uint32_t, uint8_t*, int32_t, void*) override { return -1; }
  int ExecuteCmd(const char*, uint8_t*, int32_t, void*) override { return -1; }
  int WriteBlock(uint32_t, const uint8_t*, uint32_t) override { return -1; }
  int ReadBlock(uint32_t offset, uint8_t* destination, uint32_t length) override {
    for (uint32_t i = 0; i < length; ++i) {
      auto it = registers.find(offset + i);
      if (it == registers.end()) return -812;
      destination[i] = it->second;
    }
    return 0;
  }
  int GetInterfaceInfo(device_io::InterfaceInfo*) override { return -1; }
  int Reserved19() override { return -1; }
  int Config(int, int32_t, int32_t) override { return -1; }
  int AcquireEndless(int) override { return -1; }
  int AcquireSquence(int, bool) override { return -1; }
  int AcquireImage(int) override { return -1; }
  int Reserved24() override { return 0; }
  int Reserved25(int, bool) override { return 0; }
  int StopAcqusition(int) override { return -1; }
  int WaitforImageEnd(int) override { return -1; }
  int WaitForSequenceEnd(int) override { return -1; }
  int ReleaseBuffers(int) override { return -1; }
  int SendBuffer(int, const uint8_t*, uint32_t, uint32_t*) override { return -1; }
  uint32_t GetActualImage(int) override { return 0; }
  int GetLastNumber(int) override { return -1; }
  int32_t GetHandle() override { return 0; }
  char* GetInfoText(char* text, int) override { return text; }
  bool Reserved41() override { return true; }

  device_io::StreamEntry& stream() { return streams_[0]; }
  std::map<uint32_t, uint8_t> registers;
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
  t.registers = {{1, 0x34}, {2, 0x12}};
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
