// An update killed after its first write leaves the scanner in its boot firmware, its block half
// written. The next run finds it there: with the package that was being programmed it brings the
// scanner back (the usual recovery after a power cut); with a package for other firmware it ends
// with its own code and says what to do. Either way a later run leaves the package's firmware.
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "foundation/Crc32.h"
#include "orva_test/env.h"
#include "updater_chain.h"

namespace {

using device_e2e::Eventually;
using updater_e2e::UpdaterChain;

const std::string kSerial = "FK0001";
constexpr uint32_t kUserBlock = 0x80000;
constexpr size_t kUserBlockSize = 0x20000;

class Interrupted : public UpdaterChain {
 protected:
  // A package of key 130 whose image fills the whole user block, so that its writing takes long
  // enough to be killed half-way.
  std::string ImagePackage(int32_t key) {
    const std::string folder = orva_test::SubDir("interrupted");
    image_ = updater_e2e::FirmwareImage(kUserBlockSize, "130.70");
    std::ofstream(folder + "/image.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image_.data()), static_cast<std::streamsize>(image_.size()));
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08X", Crc32Of(image_.data(), image_.size()));
    const std::string k = std::to_string(key);
    return WritePackage(folder, "image" + k + ".fwu",
                        "[TOC]\nMINAPPVER=1.2\nV01=" + k + "\n[" + k +
                            "]\nVERSION=130.70\nBINFILES=1\n"
                            "BIN_01_FNAME=image.bin\nBIN_01_FTYPE=HALVIK_USER\nBIN_01_CRC32=" +
                            crc + "\n");
  }
  // Kills an update of that package once the first piece of its image has reached the scanner.
  void KillAfterFirstWrite(const std::string& package) {
    TakeCommands(kSerial);
    const pid_t updater = StartUpdater({"/p:" + package}, orva_test::TestDir() + "/killed.err");
    ASSERT_GT(updater, 0);
    bool written = Eventually([&] {
      for (const auto& c : TakeCommands(kSerial))
        if (c.rfind(":w", 0) == 0) return true;
      return false;
    });
    ::kill(updater, SIGKILL);
    int status = 0;
    ASSERT_EQ(updater, ::waitpid(updater, &status, 0));
    ASSERT_TRUE(written);
    ASSERT_TRUE(WIFSIGNALED(status));
  }
  std::vector<uint8_t> image_;
};

TEST_F(Interrupted, TheRunAfterAKilledUpdateEndsWithItsCodeAndALaterRunFinishes) {
  struct Case {
    const char* name;
    int32_t nextKey;  // the package of the next run
    int code;
    std::vector<std::string> texts;
    std::string version;  // what the scanner reports after that run
  };
  const Case cases[] = {
      {"the package that was being programmed",
       130,
       0,
       {"Found device: HALVIK, SerialNumber: BOOT MODE\n", "\nFirmware Update went fine!\n"},
       "V130.70"},
      {"a package for other firmware",
       131,
       4,
       {"Found device: HALVIK, SerialNumber: BOOT MODE\n",
        "\nERROR: Firmware version is not supported!\n\nThe device is in boot mode: an earlier firmware "
        "update did not finish.\nRerun program with the firmware package of this device!\n"},
       "V130.62 BOOT"},
  };
  Plug("HALVIK_12", kSerial);
  ASSERT_TRUE(WaitForCount(1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string package = ImagePackage(130);
    KillAfterFirstWrite(package);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Eventually([&] { return Manager()->GetDeviceCount() == 1 && IndexOf(kSerial) >= 0; }));
    ASSERT_EQ("BOOT MODE", Info(kSerial).serialNumber);
    // Half an image is no firmware: only the boot firmware runs, with its own version.
    EXPECT_EQ("V130.62 BOOT", FirmwareOf(kSerial));

    std::string err;
    EXPECT_EQ(c.code, RunUpdater({"/p:" + ImagePackage(c.nextKey)}, &err));
    for (const std::string& text : c.texts) EXPECT_NE(std::string::npos, err.find(text)) << err;
    ASSERT_TRUE(Eventually([&] { return Manager()->GetDeviceCount() == 1 && IndexOf(kSerial) >= 0; }));
    EXPECT_EQ(c.version, FirmwareOf(kSerial));

    EXPECT_EQ(0, RunUpdater({"/p:" + package}, &err)) << err;
    ASSERT_TRUE(Eventually([&] { return Manager()->GetDeviceCount() == 1 && IndexOf(kSerial) >= 0; }));
    EXPECT_EQ(kSerial, Info(kSerial).serialNumber);
    EXPECT_EQ(image_, Flash(kSerial, kUserBlock, image_.size()));
    EXPECT_EQ("V130.70", FirmwareOf(kSerial));
  }
}

}  // namespace
