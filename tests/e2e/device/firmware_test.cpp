// Firmware programming through boot mode and back, and a macro file, over the chain.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>

#include "chain.h"
#include "device/IDevice.h"
#include "device_io/Device.h"
#include "orva_test/env.h"
#include "scanner/AccessLevel.h"

using device_e2e::Chain;

namespace {

class Firmware : public Chain {};

}  // namespace

TEST_F(Firmware, BinaryFileIsProgrammedThroughBootModeAndReadsBackEqual) {
  Plug("HALVIK_2", "FW0001");
  ASSERT_TRUE(WaitForCount(1));
  // An odd size: the last piece is completed with one 0xFF.
  std::vector<uint8_t> image(4097);
  std::mt19937 random(7);
  for (auto& b : image) b = static_cast<uint8_t>(random());
  image[130] = 0;  // bytes a text command would lose
  image[131] = '\n';
  const std::string path = orva_test::TestDir() + "/user.bin";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());

  ORVA::IDevice* device = nullptr;
  ASSERT_EQ(ORVA::STATUS_OK, Manager()->CreateDevice(&device, 25, std::string("FW0001")));
  TakeCommands("FW0001");
  EXPECT_EQ(ORVA::STATUS_OK, device->ProgramFirmwareBinaryFile(path, 23));
  std::vector<std::string> sent = TakeCommands("FW0001");
  auto position = [&](const std::string& c) { return std::find(sent.begin(), sent.end(), c) - sent.begin(); };
  ptrdiff_t boot = position("hwr 11"), erase = position(":c80000:20000:"), back = position("hwr 10");
  EXPECT_LT(boot, erase);
  EXPECT_LT(erase, back);
  EXPECT_LT(back, static_cast<ptrdiff_t>(sent.size()));
  EXPECT_FALSE(device->IsBootMode());

  std::vector<uint8_t> flash =
      device_e2e::ReadFlash(device->GetCommunicationInterface(), 0x80000, image.size() + 1);
  std::vector<uint8_t> padded = image;
  padded.push_back(0xFF);
  EXPECT_EQ(padded, flash);
  Manager()->ReleaseDevice(&device);

  // The flash is the scanner's: it is still there after a replug.
  Unplug("FW0001");
  ASSERT_TRUE(WaitForCount(0));
  Plug("HALVIK_2", "FW0001");
  ASSERT_TRUE(WaitForCount(1));
  ASSERT_EQ(ORVA::STATUS_OK, Manager()->CreateDevice(&device, 25, std::string("FW0001")));
  EXPECT_EQ(padded, device_e2e::ReadFlash(device->GetCommunicationInterface(), 0x80000, padded.size()));
  Manager()->ReleaseDevice(&device);
}

TEST_F(Firmware, MacroFileRunsItsTaggedLines) {
  Plug("HALVIK_3", "MC0001");
  ASSERT_TRUE(WaitForCount(1));
  const std::string path = orva_test::TestDir() + "/setup.mac";
  std::ofstream(path) << "; status register\n\n  SLEEP__:10\nA__:ds 7\nB__:ds 9\ncor 1\n";
  ORVA::IDevice* device = nullptr;
  ASSERT_EQ(ORVA::STATUS_OK, Manager()->CreateDevice(&device, 26, std::string("MC0001")));
  int32_t status = 0;
  EXPECT_EQ(ORVA::STATUS_OK, device->ExecuteFirmwareMacroFile(path, 0, {"A"}));
  EXPECT_EQ(ORVA::STATUS_OK, device->GetDeviceStatus(&status));
  EXPECT_EQ(7, status);
  std::string correction;
  EXPECT_EQ(ORVA::STATUS_OK, device->ExecuteCommand("cor", correction));
  // The value set last, then the scanner's correction mode.
  EXPECT_EQ("1 1", correction);
  EXPECT_EQ(ORVA::STATUS_OK, device->ExecuteFirmwareMacroFile(path, 1, {"A"}));
  EXPECT_EQ(ORVA::STATUS_OK, device->GetDeviceStatus(&status));
  EXPECT_EQ(9, status);
  // A refused line ends the run with the command failure.
  std::ofstream(path) << "ds 3\nhwr 99\nds 4\n";
  EXPECT_EQ(ORVA::ERR_COMMAND_FAILED, device->ExecuteFirmwareMacroFile(path, 0, {}));
  EXPECT_EQ(ORVA::STATUS_OK, device->GetDeviceStatus(&status));
  EXPECT_EQ(3, status);
  Manager()->ReleaseDevice(&device);
}
