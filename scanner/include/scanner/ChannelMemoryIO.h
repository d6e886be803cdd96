#pragma once
// The transport of one scanner memory region: reads it (or a range), writes it, erases it.
#include <cstdint>
#include <string>
#include <vector>

#include "scanner/ChannelMemoryGeometry.h"
#include "scanner/StatusCode.h"

class TraceChannel;

namespace ORVA {

class ChannelMemoryIO {
 public:
  ChannelMemoryIO(const ChannelMemoryGeometry& geometry, TraceChannel* trace, const std::string& name);
  virtual ~ChannelMemoryIO();

  // Append to out.
  virtual StatusCode ReadRange(std::vector<uint8_t>& out, uint32_t offset, uint32_t length) = 0;
  virtual StatusCode ReadAll(std::vector<uint8_t>& out) = 0;
  virtual StatusCode WriteAll(const std::vector<uint8_t>& bytes) = 0;
  virtual StatusCode Erase() = 0;

  // The whole region into out (emptied first).
  StatusCode ReadFromDevice(std::vector<uint8_t>& out);
  // length bytes from offset; -1 unless 0 < length and offset + length <= capacity.
  StatusCode ReadFromDevice(std::vector<uint8_t>& out, uint32_t offset, uint32_t length);
  // Writes, reads back and compares (ERR_DEVICE_WRITE_PARAM on a difference). The bytes are
  // padded to whole units first; that padded buffer is both what is written and what is compared.
  StatusCode WriteToDevice(const std::vector<uint8_t>& bytes);

  // bytes completed to whole units with 0xFF after the data. Padding the host image, not the
  // scanner's reversed unit, keeps every data byte at its offset, so an odd-sized image reads back.
  std::vector<uint8_t> PadToUnits(const std::vector<uint8_t>& bytes) const;

  int32_t GetCapacity() const { return capacity_; }
  const ChannelMemoryGeometry& GetGeometry() const { return geometry_; }

  // Cuts bytes into units, each appended in reverse order; a short last unit is filled with 0xFF
  // at its end first (so the filler comes first).
  void ReverseUnits(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& out) const;
  void ReverseUnits(const uint8_t* bytes, size_t count, std::vector<uint8_t>& out) const;
  static void ReverseUnits(const std::vector<uint8_t>& bytes, int32_t unitBytes, std::vector<uint8_t>& out);
  static void ReverseUnits(const uint8_t* bytes, size_t count, int32_t unitBytes, std::vector<uint8_t>& out);

 protected:
  ChannelMemoryGeometry geometry_;
  int32_t capacity_;
  TraceChannel* trace_;
  std::string name_;
};

}  // namespace ORVA
