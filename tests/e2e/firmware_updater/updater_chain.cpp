/*
 * Prepares what an updater test feeds the program and looks at the scanner before or after a run.
 * WriteFiles creates the firmware files and keeps their bytes and checksums in a PackageFiles,
 * from which StandardPackage builds the package text. RunUpdater and StartUpdater launch the
 * program, which relies on the environment set in SetUp. The power, flash and version helpers go
 * through the manager in this process instead: they look the serial up, create a device for it,
 * use it and release it.
 */
#include "updater_chain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "devhost_daemon/ctl_client.h"
#include "foundation/Crc32.h"
#include "orva_test/env.h"

namespace updater_e2e {

void UpdaterChain::SetUp() {
  // The updater is a GUI program: offscreen, with the private runtime folder the GUI library wants.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::string runtime = orva_test::SubDir("xdg-runtime");
  ::chmod(runtime.c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  // The base comes last, so whatever it starts already inherits these variables.
  Chain::SetUp();
}

std::vector<uint8_t> FirmwareImage(size_t size, const std::string& version) {
  std::vector<uint8_t> image(size);
  // The second term shifts the pattern by one every 256 bytes: byte 0 is 0, byte 256 is 1793 cut
  // to 1. Data that lands 256 bytes off therefore does not compare equal.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  // The version text of the firmware, with its terminating zero, somewhere inside the code.
  const std::string text = "V" + version;
  const size_t at = size / 3;
  // For 3000 bytes and version 130.70 the text takes bytes 1000 to 1006 and its zero byte 1007. An
  // image too small for both keeps the plain pattern.
  if (at + text.size() + 1 <= size) {
    std::copy(text.begin(), text.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    image[at + text.size()] = 0;
  }
  return image;
}

PackageFiles UpdaterChain::WriteFiles(const std::string& version) {
  PackageFiles f;
  f.folder = orva_test::SubDir("package");
  f.user = FirmwareImage(3000, version);
  // The stream is a temporary, closed at the end of the statement, so its data is flushed before
  // the method returns.
  std::ofstream(f.folder + "/user.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(f.user.data()), static_cast<std::streamsize>(f.user.size()));
  f.macro = "; sets the status register\nds 5\n";
  std::ofstream(f.folder + "/setup.mac", std::ios::binary) << f.macro;
  f.userCrc = Crc32Of(f.user.data(), f.user.size());
  f.macroCrc = Crc32Of(reinterpret_cast<const uint8_t*>(f.macro.data()), f.macro.size());
  return f;
}

std::string UpdaterChain::WritePackage(const std::string& folder, const std::string& name,
                                       const std::string& text) {
  std::string path = folder + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::string UpdaterChain::StandardPackage(const PackageFiles& files, int32_t key, const std::string& version,
                                          const std::string& blockType, uint32_t crcDelta) {
  char crcs[64];
  // Eight digits, a space, eight digits: the second number starts at offset 9. One is in upper and
  // one in lower case, so a package holds both spellings. A nonzero crcDelta makes the entry
  // disagree with user.bin.
  std::snprintf(crcs, sizeof crcs, "%08X %08x", files.userCrc + crcDelta, files.macroCrc);
  std::string user(crcs, 8), macro(crcs + 9, 8);
  std::string k = std::to_string(key);
  // The key is both the value of V01 and the section name, as in V01=130 and [130]. The file name
  // is fixed, so a second call for the same folder replaces the package.
  return WritePackage(files.folder, "update.fwu",
                      "[TOC]\nMINAPPVER=1.2\nV01=" + k + "\n\n[" + k + "]\nVERSION=" + version +
                          "\nBINFILES=1\nBIN_01_FNAME=user.bin\nBIN_01_FTYPE=" + blockType +
                          "\nBIN_01_CRC32=" + user +
                          "\nMACFILES=1\nMAC_01_FNAME=setup.mac\nMAC_01_CRC32=" + macro + "\n");
}

void UpdaterChain::Control(const std::vector<std::string>& words) {
  std::string text;
  // A failure ends only this method, not the calling test. The message reads words[0], so words
  // must not be empty.
  ASSERT_EQ(devhost_daemon::SendControl(words, &text), 0) << words[0] << ": " << text;
}

int UpdaterChain::RunUpdater(const std::vector<std::string>& arguments, std::string* err) {
  std::vector<std::string> argv{orva_test::BinPath("OV_FirmwareUpdater")};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return Run(argv, nullptr, err);
}

pid_t UpdaterChain::StartUpdater(const std::vector<std::string>& arguments, const std::string& errPath) {
  std::vector<std::string> words{orva_test::BinPath("OV_FirmwareUpdater")};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into words, which must stay unchanged until execv.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // Everything that allocates is done before the fork, because a lock held by another thread would
  // stay locked in the child.
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int none = ::open("/dev/null", O_RDWR);
    if (err < 0 || none < 0) ::_exit(127);
    ::dup2(none, 0);
    ::dup2(none, 1);
    ::dup2(err, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

int32_t UpdaterChain::PowerOf(const std::string& serial) {
  int32_t index = IndexOf(serial);
  ORVA::IDevice* device = nullptr;
  // The sign is tested before the cast, which would turn -1 into a huge index.
  if (index < 0 || Manager()->CreateDevice(&device, static_cast<uint32_t>(index)) < 0) return -1;
  int32_t on = -1;
  if (device->GetPowerState(&on) < 0) on = -1;
  Manager()->ReleaseDevice(&device);
  return on;
}

void UpdaterChain::SetPower(const std::string& serial, int32_t on) {
  int32_t index = IndexOf(serial);
  ASSERT_GE(index, 0);
  ORVA::IDevice* device = nullptr;
  ASSERT_EQ(ORVA::STATUS_OK, Manager()->CreateDevice(&device, static_cast<uint32_t>(index)));
  // An EXPECT, so that the device is released even when the call fails.
  EXPECT_EQ(ORVA::STATUS_OK, device->SetPowerState(on));
  Manager()->ReleaseDevice(&device);
}

std::vector<uint8_t> UpdaterChain::Flash(const std::string& serial, uint32_t address, size_t size) {
  int32_t index = IndexOf(serial);
  ORVA::IDevice* device = nullptr;
  if (index < 0 || Manager()->CreateDevice(&device, static_cast<uint32_t>(index)) < 0) return {};
  std::vector<uint8_t> bytes = device_e2e::ReadFlash(device->GetCommunicationInterface(), address, size);
  Manager()->ReleaseDevice(&device);
  return bytes;
}

std::string UpdaterChain::FirmwareOf(const std::string& serial) {
  int32_t index = IndexOf(serial);
  ORVA::IDevice* device = nullptr;
  if (index < 0 || Manager()->CreateDevice(&device, static_cast<uint32_t>(index)) < 0) return {};
  std::string version;
  if (device->GetFirmwareVersion(version) < 0) version.clear();
  Manager()->ReleaseDevice(&device);
  return version;
}

std::string DeviceLines(const std::string& serial, const std::string& current, const std::string& after) {
  std::string text =
      "Found device: HALVIK, SerialNumber: " + serial + "\nCurrent firmware installed: " + current + "\n";
  if (!after.empty()) text += "Firmware Version after update: " + after + "\n";
  return text;
}

}  // namespace updater_e2e
