#pragma once
// The device chain with what the updater's tests add: packages and firmware files written into
// the test's folder, devhost's fault knobs, and runs of the OV_FirmwareUpdater program.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "chain.h"

namespace updater_e2e {

// The firmware files of the package tests: a binary file for the HALVIK user block and a macro.
struct PackageFiles {
  std::string folder;
  std::vector<uint8_t> user;  // user.bin
  std::string macro;          // setup.mac
  uint32_t userCrc = 0, macroCrc = 0;
};

class UpdaterChain : public device_e2e::Chain {
 public:
  void SetUp() override;
  using Chain::IndexOf;
  using Chain::Manager;
  using Chain::Plug;
  using Chain::Run;
  using Chain::StopMonitor;
  using Chain::TakeCommands;
  using Chain::WaitForCount;

  // Writes user.bin and setup.mac into the test's folder; user.bin is the firmware of that
  // version (it carries the version text "V" + version, as the scanner's firmware does).
  PackageFiles WriteFiles(const std::string& version = "130.70");
  // Writes text as a package of that name into the folder; returns its path.
  std::string WritePackage(const std::string& folder, const std::string& name, const std::string& text);
  // A package of one entry for key: user.bin (HALVIK_USER) and setup.mac.
  std::string StandardPackage(const PackageFiles& files, int32_t key, const std::string& version,
                              const std::string& blockType = "HALVIK_USER", uint32_t crcDelta = 0);
  void Control(const std::vector<std::string>& words);
  int RunUpdater(const std::vector<std::string>& arguments, std::string* err);
  // Starts the updater and returns at once; its standard error goes to errPath.
  pid_t StartUpdater(const std::vector<std::string>& arguments, const std::string& errPath);
  // "pow" of the scanner as the core reads it (1 on, 0 standby), or -1.
  int32_t PowerOf(const std::string& serial);
  void SetPower(const std::string& serial, int32_t on);
  std::vector<uint8_t> Flash(const std::string& serial, uint32_t address, size_t size);
  // The firmware version the scanner reports, as orva-list-devices shows it ("" when unlisted).
  std::string FirmwareOf(const std::string& serial);
};

// size bytes of a firmware image that carries the version text "V" + version, as the scanner's
// firmware does.
std::vector<uint8_t> FirmwareImage(size_t size, const std::string& version);

// What the listing writes for a HALVIK of that serial (and the package version, when it has one).
std::string DeviceLines(const std::string& serial, const std::string& current, const std::string& after = "");

}  // namespace updater_e2e
