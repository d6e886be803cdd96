// Tagged channel memory through the block-transfer commands against the simulated flash: odd and
// even image sizes, with and without erasing, read back by a fresh memory and after a replug, the
// commands the firmware saw for one write, and answers too long for the host's buffers.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "chain.h"
#include "devhost_daemon/ctl_client.h"
#include "device/IDevice.h"
#include "device_io/Device.h"
#include "scanner/ChannelMemory.h"
#include "scanner/ChannelMemoryIO_BlockTransfer.h"

using device_e2e::Chain;

namespace {

class FlashMemory : public Chain {
 protected:
  // Plugs a HALVIK 2, creates its device and opens its transport.
  void open(const std::string& serial) {
    Plug("HALVIK_2", serial);
    ASSERT_TRUE(WaitForCount(1));
    ASSERT_EQ(ORVA::STATUS_OK, Manager()->CreateDevice(&device_, 25, serial));
    transport_ = device_->GetCommunicationInterface();
    ASSERT_EQ(0, transport_->Init());
  }
  void close() {
    transport_->Exit();
    Manager()->ReleaseDevice(&device_);
  }

  // A tagged memory over the region; the erase polls are shortened, the time-outs are not.
  std::unique_ptr<ORVA::ChannelMemory> memory(uint32_t start, int32_t words, bool erase) {
    ORVA::ChannelMemoryGeometry g;
    g.start = static_cast<int32_t>(start);
    g.unitCount = words;
    g.unitBytes = 2;
    g.transferSize = 128;
    g.eraseBeforeWrite = erase;
    g.statusPolls = 200;
    g.eraseChunk = 0;
    auto* io = new ORVA::ChannelMemoryIO_BlockTransfer(transport_, g, nullptr, "GEO");
    io->SetPollIntervalMs(50);
    return std::make_unique<ORVA::ChannelMemory>(io, 3, ORVA::MEMORY_FORMAT_TAGGED, nullptr, "GEO");
  }

  static std::vector<uint8_t> bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + 31 * i);
    return b;
  }

  ORVA::IDevice* device_ = nullptr;
  device_io::Device* transport_ = nullptr;
};

struct Region {
  const char* name;
  uint32_t start;
  int32_t words;
  bool erase;
};

// The simulator's "EEPROM" region is written in place, "GEOPARAM" is erased first.
const Region kRegions[] = {{"EEPROM", 0x18000000, 256, false}, {"GEOPARAM", 0x28800000, 0x8000, true}};

}  // namespace

TEST_F(FlashMemory, TaggedBlocksRoundTripAtOddAndEvenSizes) {
  ASSERT_NO_FATAL_FAILURE(open("MEM001"));
  // Data sizes 5 and 6: raw images of 17, then 17 + 18 = 35 bytes (odd), and 18, then 36 (even).
  for (const Region& r : kRegions) {
    for (size_t first : {5u, 6u}) {
      SCOPED_TRACE(std::string(r.name) + " " + std::to_string(first));
      const auto a = bytes(first, static_cast<uint8_t>(first)), b = bytes(6, 0x80);
      {
        auto m = memory(r.start, r.words, r.erase);
        ASSERT_EQ(ORVA::STATUS_OK, m->WriteBlock(a, 2, true));
        ASSERT_EQ(ORVA::STATUS_OK, m->WriteBlock(b, 5, true));
      }
      auto fresh = memory(r.start, r.words, r.erase);
      std::vector<uint8_t> out;
      EXPECT_EQ(ORVA::STATUS_OK, fresh->ReadBlock(2, out));
      EXPECT_EQ(a, out);
      EXPECT_EQ(ORVA::STATUS_OK, fresh->ReadBlock(5, out));
      EXPECT_EQ(b, out);
      EXPECT_EQ(2, fresh->GetBlockCount());
      // Removing the last block leaves an odd or even image of the first one alone.
      ASSERT_EQ(ORVA::STATUS_OK, fresh->RemoveBlock(5, true));
      auto after = memory(r.start, r.words, r.erase);
      EXPECT_EQ(ORVA::STATUS_OK, after->ReadBlock(2, out));
      EXPECT_EQ(a, out);
      EXPECT_EQ(1, after->GetBlockCount());
    }
  }
  // The odd image written last survives unplugging.
  {
    auto m = memory(kRegions[0].start, kRegions[0].words, false);
    ASSERT_EQ(ORVA::STATUS_OK, m->WriteBlock(bytes(7, 1), 9, true));
  }
  close();
  Unplug("MEM001");
  ASSERT_TRUE(WaitForCount(0));
  ASSERT_NO_FATAL_FAILURE(open("MEM001"));
  auto replugged = memory(kRegions[0].start, kRegions[0].words, false);
  std::vector<uint8_t> out;
  EXPECT_EQ(ORVA::STATUS_OK, replugged->ReadBlock(9, out));
  EXPECT_EQ(bytes(7, 1), out);
  close();
}

// What the simulated firmware saw of one block write, erase polls folded into one line.
TEST_F(FlashMemory, BlockWriteTranscriptAsTheScannerSeesIt) {
  ASSERT_NO_FATAL_FAILURE(open("MEM002"));
  struct Case {
    Region region;
    std::vector<std::string> expected;
  } cases[] = {
      {kRegions[0],
       {"pw ***", ":r18000000:0000000c:", "pw ", "pw ***", ":w18000000:00000080: <data>",
        ":w18000080:00000080: <data>", ":w18000100:00000080: <data>", ":w18000180:00000080: <data>", "pw ",
        "pw ***", ":r18000000:00000012:", "pw "}},
      {kRegions[1],
       {"pw ***", ":r28800000:0000000c:", "pw ", "pw ***", ":c28800000:0:", ":s...", "pw ", "pw ***",
        ":w28800000:00000080: <data>", "pw ", "pw ***", ":r28800000:00000012:", "pw "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.region.name);
    auto m = memory(c.region.start, c.region.words, c.region.erase);
    TakeCommands("MEM002");
    ASSERT_EQ(ORVA::STATUS_OK, m->WriteBlock(bytes(5, 3), 2, true));
    std::vector<std::string> seen;
    for (const auto& line : TakeCommands("MEM002")) {
      if (line == ":s" && !seen.empty() && seen.back() == ":s...") continue;
      seen.push_back(line == ":s" ? ":s..." : line);
    }
    EXPECT_EQ(c.expected, seen);
  }
  close();
}

// Answers longer than the host's buffers, from the simulated firmware: the transport refuses a
// text that does not fit with its own result and writes nothing past the buffer; the readers of
// ":t", ":s" and "sn" see a bad answer and fail or fall back as they do for any other.
namespace {

void longAnswer(const std::string& serial, const std::string& command, size_t length) {
  std::string text;
  ASSERT_EQ(
      devhost_daemon::SendControl(
          {"fault", serial, "long-answer", "--command", command, "--length", std::to_string(length)}, &text),
      0)
      << text;
}

}  // namespace

TEST_F(FlashMemory, TheTransportRefusesATextThatDoesNotFitItsBuffer) {
  ASSERT_NO_FATAL_FAILURE(open("LNG001"));
  struct Case {
    const char* name;  // as the firmware's command table knows it
    const char* command;
  } cases[] = {{"sn", "sn"}, {":s", ":s"}, {":t", ":t18000000"}};
  for (const Case& c : cases)
    for (size_t length : {300u, 1023u}) {
      SCOPED_TRACE(std::string(c.command) + " " + std::to_string(length));
      ASSERT_NO_FATAL_FAILURE(longAnswer("LNG001", c.name, length));
      struct {
        char answer[257];
        char guard[32];
      } small;
      std::memset(&small, 0x5A, sizeof small);
      uint8_t status = 0xEE;
      EXPECT_EQ(device_io::kAnswerTooLong,
                transport_->ExecuteCmd(c.command, &status, device_io::ANSWER_TEXT, small.answer));
      EXPECT_EQ(0, status);
      EXPECT_EQ('\0', small.answer[0]);
      for (char g : small.guard) ASSERT_EQ(0x5A, g) << "written past the answer buffer";
      // A buffer for the longest answer takes it whole.
      char large[1024];
      ASSERT_EQ(0, transport_->ExecuteCmd(c.command, &status, device_io::ANSWER_TEXT, large));
      EXPECT_EQ(length, std::strlen(large));
    }
  close();
}

TEST_F(FlashMemory, BlockTransferReadersSeeAnOverlongAnswerAsBad) {
  ASSERT_NO_FATAL_FAILURE(open("LNG002"));
  for (size_t length : {300u, 1023u}) {
    SCOPED_TRACE(length);
    ASSERT_NO_FATAL_FAILURE(longAnswer("LNG002", ":t", length));
    uint32_t size = 7;
    bool erase = true;
    std::string name = "kept";
    EXPECT_EQ(ORVA::ERR_DEVICE_READ_PARAM, ORVA::ChannelMemoryIO_BlockTransfer::GetBlockInfo(
                                               transport_, 0x18000000, &size, &erase, &name));
    EXPECT_EQ(7u, size);
    EXPECT_EQ("kept", name);
    // An erase whose status answers cannot be read never counts as finished.
    ASSERT_NO_FATAL_FAILURE(longAnswer("LNG002", ":s", length));
    auto m = memory(kRegions[1].start, kRegions[1].words, true);
    EXPECT_EQ(ORVA::ERR_DEVICE_IO, m->WriteBlock(bytes(5, 1), 2, true));
  }
  close();
}

// "sn" at Init (configuration table, channel builder, channel, acquisition worker) falls back to an
// empty serial number where the answer does not fit; the device's own query has room for it.
TEST_F(FlashMemory, InitReadsAnOverlongSerialNumberWithoutHarm) {
  ASSERT_NO_FATAL_FAILURE(open("LNG003"));
  transport_->Exit();
  // The first Init resets the scanner, which comes back without the fault; the later ones do not.
  ASSERT_EQ(ORVA::STATUS_OK, device_->Init(false, false));
  ASSERT_EQ(ORVA::STATUS_OK, device_->Exit());
  for (size_t length : {300u, 1023u}) {
    SCOPED_TRACE(length);
    ASSERT_NO_FATAL_FAILURE(longAnswer("LNG003", "sn", length));
    EXPECT_EQ(ORVA::STATUS_OK, device_->Init(false, false));
    std::string serial;
    EXPECT_EQ(ORVA::STATUS_OK, device_->GetSerialNumber(serial));
    EXPECT_EQ(length, serial.size());
    EXPECT_EQ(ORVA::STATUS_OK, device_->Exit());
  }
  transport_ = device_->GetCommunicationInterface();
  ASSERT_EQ(0, transport_->Init());
  close();
}
