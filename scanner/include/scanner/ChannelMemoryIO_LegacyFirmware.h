#pragma once
// Memory transport of the older firmware: one 32-bit word per "kpr"/"kpw" command.
#include "scanner/ChannelMemoryIO.h"

namespace device_io {
class Device;
}

namespace ORVA {

class ChannelMemoryIO_LegacyFirmware : public ChannelMemoryIO {
 public:
  ChannelMemoryIO_LegacyFirmware(device_io::Device* command, const ChannelMemoryGeometry& geometry,
                                 TraceChannel* trace, const std::string& name, bool bigEndianWords);

  StatusCode ReadRange(std::vector<uint8_t>& out, uint32_t offset, uint32_t length) override;
  StatusCode ReadAll(std::vector<uint8_t>& out) override;
  StatusCode WriteAll(const std::vector<uint8_t>& bytes) override;
  StatusCode Erase() override;

 private:
  StatusCode readWord(uint32_t address, uint32_t* value);
  StatusCode writeWord(uint32_t address, uint32_t value);
  // The region's bytes of one word, in the chosen order.
  void appendWordBytes(uint32_t word, std::vector<uint8_t>& out) const;
  uint32_t formWord(const std::vector<uint8_t>& bytes, size_t first) const;

  device_io::Device* command_;
  bool bigEndianWords_;
};

}  // namespace ORVA
