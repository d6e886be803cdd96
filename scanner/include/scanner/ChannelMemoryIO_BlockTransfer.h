#pragma once
// Memory transport of current firmware: address-based flash transfers with ":r", ":w", ":c",
// ":s" and ":t". The scanner holds words most significant byte first; the host image holds each
// word reversed.
#include "scanner/ChannelMemoryIO.h"

namespace device_io {
class Device;
}

namespace ORVA {

class ChannelMemoryIO_BlockTransfer : public ChannelMemoryIO {
 public:
  ChannelMemoryIO_BlockTransfer(device_io::Device* command, const ChannelMemoryGeometry& geometry,
                                TraceChannel* trace, std::string name);

  StatusCode ReadRange(std::vector<uint8_t>& out, uint32_t offset, uint32_t length) override;
  StatusCode ReadAll(std::vector<uint8_t>& out) override;
  StatusCode WriteAll(const std::vector<uint8_t>& bytes) override;
  StatusCode Erase() override;

  // Block information (":t"): size in bytes, erase-before-write flag and name.
  static StatusCode GetBlockInfo(device_io::Device* command, uint32_t address, uint32_t* size,
                                 bool* eraseBeforeWrite, std::string* name);

  // Erase status polls are one second apart; tests shorten the pause.
  void SetPollIntervalMs(int32_t ms) { pollIntervalMs_ = ms; }

 private:
  StatusCode readPiece(uint32_t address, uint32_t length, std::vector<uint8_t>& out);
  // Appends bytes with each unit reversed; a short last unit is padded like the host image.

  device_io::Device* command_;
  int32_t pollIntervalMs_ = 1000;
};

}  // namespace ORVA
