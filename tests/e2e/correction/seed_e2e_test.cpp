// A block seeded with "orva-devhost ctl seed" is what the scanner's channel memory reads; a block
// written through that memory beside it, and the seeded one, read back equal after a replug. The
// correction steps on the simulated scanner: the switch commands the firmware sees, and what a
// step stores read back by a fresh step after a replug.
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chain.h"
#include "device/IDevice.h"
#include "device_io/Device.h"
#include "foundation/Archive_StringMapRandomAccess.h"
#include "foundation/ByteArrayArchive.h"
#include "orva_test/env.h"
#include "processing/correction/ImgProcStep_DefectPixelCorr.h"
#include "processing/correction/ImgProcStep_MTFFilter.h"
#include "processing/correction/ImgProcStep_OpticalAdjustment_FW.h"
#include "processing/correction/ImgProcStep_ShiftImage.h"
#include "scanner/ChannelMemory.h"
#include "scanner/ChannelMemoryIO_BlockTransfer.h"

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
    serial_ = serial;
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

  // The firmware's answer to a read of a switch; the read itself is left out of what sent() gives.
  std::string ask(const std::string& command) {
    char answer[257] = {};
    EXPECT_EQ(0, transport_->ExecuteCmd(command.c_str(), nullptr, device_io::ANSWER_TEXT, answer)) << command;
    TakeCommands(serial_);
    return answer;
  }
  // The commands the firmware saw since the last call whose name is one of names.
  std::vector<std::string> sent(const std::string& serial, const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const std::string& c : TakeCommands(serial)) {
      const std::string name = c.substr(0, c.find(' '));
      for (const std::string& n : names)
        if (name == n) out.push_back(c);
    }
    return out;
  }

  std::string serial_;
  ORVA::IDevice* device_ = nullptr;
  device_io::Device* transport_ = nullptr;
};

std::vector<uint8_t> programBlock(const std::vector<uint16_t>& words) {
  ByteArrayArchive a;
  DefectsProg::MicroProg p;
  p.words = words;
  EXPECT_EQ(0, p.Write(a));
  return a.GetData();
}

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

// The firmware defect correction is switched between level-4 and level-0 commands around each
// access to the stored program; a program the step stores is what a fresh step loads after a replug.
TEST_F(SeededMemory, DefectStepSwitchesTheFirmwareAndStoresItsProgram) {
  ASSERT_NO_FATAL_FAILURE(open("STEP01"));
  const std::vector<uint16_t> seeded = {0xC002, 0x8003, 0x00C4, 0x0000};
  ASSERT_EQ(0, seed({"STEP01", "DPFS", file("dpfs.bin", programBlock(seeded))}));
  const std::vector<std::string> names = {"fpc", "pw"};
  const SIZE size{64, 32};
  const std::vector<uint16_t> next = {0xC005, 0x8001, 0x4002, 0x20C4, 0x0000};
  {
    auto m = memory();
    sent("STEP01", names);
    ORVA::ImgProcStep_DefectPixelCorr_FW step(transport_, m.get(), static_cast<int32_t>(Tag("DPFS")), true);
    EXPECT_EQ((std::vector<std::string>{"fpc"}), sent("STEP01", names));
    if (!step.IsEnabled()) {
      ASSERT_EQ(ORVA::STATUS_OK, step.Enable(true));
      EXPECT_EQ((std::vector<std::string>{"pw ***", "fpc 1", "fpc", "pw "}), sent("STEP01", names));
    }
    ASSERT_EQ(ORVA::STATUS_OK, step.Init(&size));
    EXPECT_EQ(seeded, step.GetProgram().words);
    // The memory's own transfers raise the level too: only the switch is looked at here.
    const std::vector<std::string> paused = {"fpc 0", "fpc", "fpc 1", "fpc"};
    EXPECT_EQ(paused, sent("STEP01", {"fpc"}));
    EXPECT_EQ("1", ask("fpc"));

    Archive_StringMapRandomAccess in;
    DefectsProg::MicroProg program;
    program.words = next;
    ASSERT_EQ(0, program.Write(in));
    ASSERT_EQ(ORVA::STATUS_OK, step.SetParameters(in, false));
    EXPECT_EQ(paused, sent("STEP01", {"fpc"})) << "paused around the write as well";

    ASSERT_EQ(ORVA::STATUS_OK, step.Enable(false));
    EXPECT_FALSE(step.IsEnabled());
    EXPECT_EQ("0", ask("fpc"));
  }
  close();
  Unplug("STEP01");
  ASSERT_TRUE(WaitForCount(0));
  ASSERT_NO_FATAL_FAILURE(open("STEP01"));
  auto m = memory();
  ORVA::ImgProcStep_DefectPixelCorr_SW again(m.get(), static_cast<int32_t>(Tag("DPFS")), true, false);
  ASSERT_EQ(ORVA::STATUS_OK, again.Init(&size));
  EXPECT_EQ(next, again.GetProgram().words);
  close();
}

// The firmware shift takes the active offset at Init and after each change; the host shift turns
// it off. Offsets set through a step reach the scanner's flash at once.
TEST_F(SeededMemory, ShiftStepsSendTheOffsetAndStoreIt) {
  ASSERT_NO_FATAL_FAILURE(open("STEP02"));
  ByteArrayArchive block;
  ORVA::ImageOffsets offsets;
  offsets.yOffsetNoPad = 5;
  offsets.yOffsetPad = 0x1a;
  ASSERT_EQ(0, offsets.Write(block));
  constexpr int32_t kOffsetsTag = 4;
  ASSERT_EQ(0, seed({"STEP02", "4", file("offsets.bin", block.GetData())}));
  const SIZE size{64, 32};
  const std::vector<std::string> names = {"oy0"};
  {
    auto m = memory();
    ORVA::ImgProcStep_ShiftImage_FW step(m.get(), kOffsetsTag, true, transport_, 1, true);
    sent("STEP02", names);
    ASSERT_EQ(ORVA::STATUS_OK, step.Init(&size));
    EXPECT_EQ(0x1a, step.GetActiveOffset());
    EXPECT_EQ((std::vector<std::string>{"oy0 1a"}), sent("STEP02", names));
    ASSERT_EQ(ORVA::STATUS_OK, step.SetParameter(ORVA::SHIFT_CONFIG_Y_OFFSET_PAD, "16"));
    EXPECT_EQ((std::vector<std::string>{"oy0 10"}), sent("STEP02", names));
    EXPECT_EQ("10", ask("oy0"));
    EXPECT_EQ(ORVA::ERR_IMG_PROCESSING, step.SetParameter(ORVA::SHIFT_CONFIG_Y_OFFSET_NO_PAD, "201"));
    EXPECT_EQ((std::vector<std::string>{}), sent("STEP02", names));
  }
  close();
  Unplug("STEP02");
  ASSERT_TRUE(WaitForCount(0));
  ASSERT_NO_FATAL_FAILURE(open("STEP02"));
  auto m = memory();
  ORVA::ImgProcStep_ShiftImage_SW host(m.get(), kOffsetsTag, true, transport_, 1, true, 255);
  sent("STEP02", names);
  ASSERT_EQ(ORVA::STATUS_OK, host.Init(&size));
  EXPECT_EQ(5, host.GetOffsets().yOffsetNoPad);
  EXPECT_EQ(16, host.GetOffsets().yOffsetPad);
  EXPECT_EQ((std::vector<std::string>{"oy0 0"}), sent("STEP02", names));
  EXPECT_EQ("0", ask("oy0"));
  close();
}

// The firmware MTF filter goes on at Init and off at Exit at level 4; the host filter takes its
// coefficients from the scanner's "mtp" table, here one seeded from a file.
TEST_F(SeededMemory, MtfStepsSwitchTheFilterAndReadTheCoefficients) {
  ASSERT_NO_FATAL_FAILURE(open("STEP03"));
  const SIZE size{64, 80};
  const std::vector<std::string> names = {"mtf", "mtp", "pw"};
  {
    sent("STEP03", names);
    ORVA::ImgProcStep_MTFFilter_R7C_FW step(transport_);
    EXPECT_FALSE(step.IsEnabled());
    ASSERT_EQ(ORVA::STATUS_OK, step.Enable(true));
    ASSERT_EQ(ORVA::STATUS_OK, step.Init(&size));
    const std::vector<std::string> on = {"mtf", "pw ***", "mtf f", "pw ", "pw ***", "mtf f", "pw "};
    EXPECT_EQ(on, sent("STEP03", names));
    EXPECT_EQ("f", ask("mtf"));
    step.Exit();
    EXPECT_EQ((std::vector<std::string>{"pw ***", "mtf 0", "pw "}), sent("STEP03", names));
    EXPECT_EQ("0", ask("mtf"));
  }
  // Second row at 0.., first row at 10.., their counts at 20 and 21, the bounds at 22 and 23.
  const std::string text = "500 200 50 0 0 0 0 0 0 0  800 100 0 0 0 0 0 0 0 0  3 2 -1 200\n";
  ASSERT_EQ(0, seed({"STEP03", "mtp", file("mtp.txt", std::vector<uint8_t>(text.begin(), text.end()))}));
  ORVA::ImgProcStep_MTFFilter_R7C_SW host(transport_);
  sent("STEP03", names);
  ASSERT_EQ(ORVA::STATUS_OK, host.Init(&size));
  const std::vector<std::string> reads = {"mtp 22", "mtp 23", "mtp 21", "mtp 10", "mtp 11",
                                          "mtp 20", "mtp 0",  "mtp 1",  "mtp 2"};
  EXPECT_EQ(reads, sent("STEP03", names));
  MTF_Params expected;
  ORVA::InitMTFParamsFromCoefficients(expected, "MTF_Params_R7C_FromDevice", {800, 100}, {500, 200, 50}, 200,
                                      -1);
  const MTF_Params& read = host.GetParams();
  EXPECT_EQ(200, read.brightThreshold);
  EXPECT_EQ(-1, read.darkThreshold);
  EXPECT_EQ(2, read.kernelSize);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(expected.vertCoeffs[0][i], read.vertCoeffs[0][i]) << i;
    EXPECT_EQ(expected.horzCoeffs[0][i], read.horzCoeffs[0][i]) << i;
  }
  close();
}

// The stripe mode and the stripe positions, counted from the other end of the image by the scanner.
TEST_F(SeededMemory, OpticalAdjustmentStepSetsTheStripes) {
  ASSERT_NO_FATAL_FAILURE(open("STEP04"));
  const std::vector<std::string> names = {"jm", "js"};
  ORVA::ImgProcStep_OpticalAdjustment_FW step(transport_, SIZE{4992, 5120}, 2, 4, 448, true, 42);
  sent("STEP04", names);
  const SIZE input{4992, 4 * 448};
  ASSERT_EQ(ORVA::STATUS_OK, step.Init(&input));
  EXPECT_EQ((std::vector<std::string>{"jm 1", "js 0", "js 1", "js 2", "js 3"}), sent("STEP04", names));
  EXPECT_EQ("1", ask("jm"));
  ASSERT_EQ(ORVA::STATUS_OK,
            step.SetParameter(ORVA::OPTICAL_ADJUSTMENT_STRIPE_POSITIONS, "100 600 1100 1600"));
  // 5120 - p - 448 for p = 100, 600, 1100, 1600.
  EXPECT_EQ((std::vector<std::string>{"js 0 11dc", "js 1 fe8", "js 2 df4", "js 3 c00"}),
            sent("STEP04", names));
  EXPECT_EQ("11dc", ask("js 0"));
  EXPECT_EQ("c00", ask("js 3"));
  EXPECT_EQ(ORVA::ERR_INVALID_PARAM_VALUE,
            step.SetParameter(ORVA::OPTICAL_ADJUSTMENT_STRIPE_POSITIONS, "100 600 1100"));
  EXPECT_EQ((std::vector<std::string>{}), sent("STEP04", names));
  step.Exit();
  ASSERT_EQ(ORVA::STATUS_OK, step.Init(&input));
  std::string positions;
  ASSERT_EQ(ORVA::STATUS_OK, step.GetParameter(ORVA::OPTICAL_ADJUSTMENT_STRIPE_POSITIONS, positions));
  EXPECT_EQ("100 600 1100 1600", positions);
  close();
}

}  // namespace
