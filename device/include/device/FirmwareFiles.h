#pragma once
// Firmware files a device runs: binary images of one firmware block and macro files of commands.
#include <istream>
#include <string>
#include <vector>

#include "scanner/FirmwareBlockConfig.h"
#include "scanner/StatusCode.h"

namespace ORVA {

class Device;

class FirmwareFile {
 public:
  FirmwareFile(Device& device, bool binary) : device_(device), binary_(binary) {}
  virtual ~FirmwareFile() = default;
  // -1 for an empty path, ERR_FILE_OPEN when it cannot be read, else Execute's result.
  StatusCode Open(const std::string& path, bool flag);

 protected:
  virtual StatusCode Execute(std::istream& stream, bool flag) = 0;
  Device& device_;
  bool binary_;
};

class FirmwareBinaryFile : public FirmwareFile {
 public:
  FirmwareBinaryFile(Device& device, const FirmwareBlockConfig& block)
      : FirmwareFile(device, true), block_(block) {}
  StatusCode Program(std::istream& stream, bool verify);
  // Erase status polls are 100 ms apart; tests shorten the pause.
  void SetPollIntervalMs(int32_t ms) { pollIntervalMs_ = ms; }

 protected:
  StatusCode Execute(std::istream& stream, bool verify) override { return Program(stream, verify); }

 private:
  StatusCode erase();
  StatusCode write(std::istream& stream, bool verify);
  FirmwareBlockConfig block_;
  int32_t pollIntervalMs_ = 100;
};

class FirmwareMacroFile : public FirmwareFile {
 public:
  FirmwareMacroFile(Device& device, int32_t runAll, const std::vector<std::string>& tags)
      : FirmwareFile(device, false), runAll_(runAll), tags_(tags) {}
  StatusCode Execute(std::istream& stream, bool flag) override;

 private:
  int32_t runAll_;
  std::vector<std::string> tags_;
};

}  // namespace ORVA
