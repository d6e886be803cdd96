/*
 * Checks and traces access to a device memory region, leaving the transfer itself to ReadAll,
 * ReadRange and WriteAll. Reads are bounded by the capacity, which is the unit count times the
 * unit size. A write is padded to whole units, sent, and read back, and succeeds only if the
 * device returns the same bytes. ReverseUnits converts between the byte order of the image and
 * that of the device.
 */
#include "scanner/ChannelMemoryIO.h"

#include "foundation/FunctionTrace.h"

namespace ORVA {

ChannelMemoryIO::ChannelMemoryIO(const ChannelMemoryGeometry& geometry, TraceChannel* trace,
                                 const std::string& name)
    : geometry_(geometry), capacity_(geometry.unitCount * geometry.unitBytes), trace_(trace), name_(name) {}

ChannelMemoryIO::~ChannelMemoryIO() = default;

StatusCode ChannelMemoryIO::ReadFromDevice(std::vector<uint8_t>& out) {
  FunctionTrace ft(trace_, TRACE_INTERNAL, "ChannelMemoryIO::ReadFromDevice", "%s", name_.c_str());
  out.clear();
  return ReadAll(out);
}

StatusCode ChannelMemoryIO::ReadFromDevice(std::vector<uint8_t>& out, uint32_t offset, uint32_t length) {
  FunctionTrace ft(trace_, TRACE_INTERNAL, "ChannelMemoryIO::ReadFromDevice", "%s", name_.c_str());
  if (length == 0 ||
      static_cast<uint64_t>(offset) + length > static_cast<uint64_t>(capacity_ < 0 ? 0 : capacity_))
    return ERR_INVALID_PARAM_VALUE;
  // Cleared after the range check, so a refused call keeps the caller's content.
  out.clear();
  return ReadRange(out, offset, length);
}

StatusCode ChannelMemoryIO::WriteToDevice(const std::vector<uint8_t>& bytes) {
  FunctionTrace ft(trace_, TRACE_INTERNAL, "ChannelMemoryIO::WriteToDevice", "%s", name_.c_str());
  if (bytes.size() > static_cast<size_t>(capacity_ < 0 ? 0 : capacity_)) return ERR_INVALID_PARAM_VALUE;
  // The padded image is kept for the comparison below. The capacity is a whole number of units, so
  // padding cannot push an accepted image past it.
  const std::vector<uint8_t> padded = PadToUnits(bytes);
  StatusCode code = WriteAll(padded);
  if (code != STATUS_OK) return code;
  std::vector<uint8_t> back;
  if (bytes.empty()) {
    // An emptied region counts as written once it reads back erased.
    if ((code = ReadFromDevice(back)) != STATUS_OK) return code;
    for (uint8_t b : back)
      if (b != 0xFF) return ERR_DEVICE_WRITE_PARAM;
    return STATUS_OK;
  }
  code = ReadFromDevice(back, 0, static_cast<uint32_t>(padded.size()));
  if (code != STATUS_OK) return code;
  return back == padded ? STATUS_OK : ERR_DEVICE_WRITE_PARAM;
}

std::vector<uint8_t> ChannelMemoryIO::PadToUnits(const std::vector<uint8_t>& bytes) const {
  size_t unit = geometry_.unitBytes > 1 ? static_cast<size_t>(geometry_.unitBytes) : 1;
  // The outer modulo keeps full units unpadded: with units of 4, 6 bytes lack 2, while 8 bytes
  // give 4 % 4 = 0.
  size_t missing = (unit - bytes.size() % unit) % unit;
  std::vector<uint8_t> padded(bytes);
  padded.insert(padded.end(), missing, 0xFF);
  return padded;
}

void ChannelMemoryIO::ReverseUnits(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& out) const {
  ReverseUnits(bytes.data(), bytes.size(), geometry_.unitBytes, out);
}

void ChannelMemoryIO::ReverseUnits(const uint8_t* bytes, size_t count, std::vector<uint8_t>& out) const {
  ReverseUnits(bytes, count, geometry_.unitBytes, out);
}

void ChannelMemoryIO::ReverseUnits(const std::vector<uint8_t>& bytes, int32_t unitBytes,
                                   std::vector<uint8_t>& out) {
  ReverseUnits(bytes.data(), bytes.size(), unitBytes, out);
}

// Appends to out without clearing it, so pieces can be collected in turn. With units of 4, the
// bytes 1 2 3 4 5 6 become 4 3 2 1 FF FF 6 5. A unit size of 1 or less copies unchanged.
void ChannelMemoryIO::ReverseUnits(const uint8_t* bytes, size_t count, int32_t unitBytes,
                                   std::vector<uint8_t>& out) {
  if (unitBytes <= 1) {
    out.insert(out.end(), bytes, bytes + count);
    return;
  }
  size_t unit = static_cast<size_t>(unitBytes);
  for (size_t at = 0; at < count; at += unit)
    for (size_t k = unit; k-- > 0;) out.push_back(at + k < count ? bytes[at + k] : 0xFF);
}

}  // namespace ORVA
