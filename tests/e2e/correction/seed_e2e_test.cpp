// A block seeded with "orva-devhost ctl seed" is what the scanner's channel memory reads; a block
// written through that memory beside it, and the seeded one, read back equal after a replug.
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chain.h"
#include "device/ChannelMemory.h"
#include "device/ChannelMemoryIO_BlockTransfer.h"
#include "device/IDevice.h"
#include "device_io/Device.h"
#include "orva_test/env.h"

using device_e2e::Chain;

namespace {

constexpr uint32_t kGeoRegion = 0x28800000;
constexpr int32_t kGeoWords = 0x8000;

constexpr uint32_t Tag(const char (&t)[5]) {
  return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
         uint32_t(uint8_t(t[3]));
}

class SeededMemory : public Chain {
 protected:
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
  // The tagged memory of the geometry region, as the channels of the model keep their blocks.
  std::unique_ptr<ORVA::ChannelMemory> memory() {
    ORVA::ChannelMemoryGeometry g;
    g.start = static_cast<int32_t>(kGeoRegion);
    g.unitCount = kGeoWords;
    g.unitBytes = 2;
    g.transferSize = 128;
    g.eraseBeforeWrite = true;
    g.statusPolls = 200;
    auto* io = new ORVA::ChannelMemoryIO_BlockTransfer(transport_, g, nullptr, "GEO");
    io->SetPollIntervalMs(50);
    return std::make_unique<ORVA::ChannelMemory>(io, 3, ORVA::MEMORY_FORMAT_TAGGED, nullptr, "GEO");
  }
  int seed(const std::vector<std::string>& words, std::string* err = nullptr) {
    std::vector<std::string> argv = {orva_test::BinPath("orva-devhost"), "ctl", "seed"};
    argv.insert(argv.end(), words.begin(), words.end());
    return Run(argv, nullptr, err);
  }
  static std::string file(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = orva_test::TestDir() + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  static std::vector<uint8_t> bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + 37 * i);
    return b;
  }

  ORVA::IDevice* device_ = nullptr;
  device_io::Device* transport_ = nullptr;
};

TEST_F(SeededMemory, SeededBlockReadsBackAndSurvivesAReplugBesideAWrittenOne) {
  ASSERT_NO_FATAL_FAILURE(open("SEED01"));
  const auto program = bytes(301, 5), table = bytes(64, 9);
  ASSERT_EQ(0, seed({"SEED01", "DPFS", file("program.bin", program)}));
  {
    auto m = memory();
    std::vector<uint8_t> out;
    ASSERT_EQ(ORVA::STATUS_OK, m->ReadBlock(Tag("DPFS"), out));
    EXPECT_EQ(program, out);
    ASSERT_EQ(ORVA::STATUS_OK, m->WriteBlock(table, Tag("GCFS"), true));
  }
  close();
  Unplug("SEED01");
  ASSERT_TRUE(WaitForCount(0));
  ASSERT_NO_FATAL_FAILURE(open("SEED01"));
  auto m = memory();
  std::vector<uint8_t> out;
  EXPECT_EQ(ORVA::STATUS_OK, m->ReadBlock(Tag("DPFS"), out));
  EXPECT_EQ(program, out);
  EXPECT_EQ(ORVA::STATUS_OK, m->ReadBlock(Tag("GCFS"), out));
  EXPECT_EQ(table, out);
  EXPECT_EQ(2, m->GetBlockCount());
  close();
}

// Coefficients seeded from a text file are what the filter's coefficient reads get.
TEST_F(SeededMemory, SeededCoefficientsAnswerTheirReads) {
  ASSERT_NO_FATAL_FAILURE(open("SEED03"));
  const std::string text = "800 90\n10\n";
  ASSERT_EQ(0, seed({"SEED03", "mtp", file("mtp.txt", std::vector<uint8_t>(text.begin(), text.end()))}));
  for (const auto& [index, value] :
       std::vector<std::pair<int, std::string>>{{0, "800"}, {2, "10"}, {3, "0"}}) {
    char answer[257] = {};
    const std::string command = "mtp " + std::to_string(index);
    EXPECT_EQ(0, transport_->ExecuteCmd(command.c_str(), nullptr, 5, answer)) << command;
    EXPECT_EQ(value, std::string(answer)) << command;
  }
  close();
}

// Only a readable regular file is stored; a refusal leaves the flash as it was.
TEST_F(SeededMemory, RefusesWhatIsNoRegularFile) {
  ASSERT_NO_FATAL_FAILURE(open("SEED02"));
  const std::string fifo = orva_test::TestDir() + "/fifo";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  struct Case {
    std::vector<std::string> words;
    std::string error;
  } cases[] = {
      {{"SEED02", "DPFS", orva_test::TestDir()}, "is not a regular file"},
      {{"SEED02", "DPFS", fifo}, "is not a regular file"},
      {{"SEED02", "DPFS", orva_test::TestDir() + "/missing.bin"}, "cannot open"},
      {{"SEED02", "DPF", file("a.bin", bytes(4, 1))}, "bad block"},
      {{"SEED02", "DPFS", file("b.bin", bytes(4, 1)), "--region", "NOWHERE"}, "no flash region"},
      {{"NOSUCH", "DPFS", file("c.bin", bytes(4, 1))}, "no scanner"},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_EQ(1, seed(c.words, &err)) << c.words[2];
    EXPECT_NE(std::string::npos, err.find(c.error)) << err;
  }
  auto m = memory();
  std::vector<uint8_t> out;
  EXPECT_NE(ORVA::STATUS_OK, m->ReadBlock(Tag("DPFS"), out));
  close();
}

}  // namespace
