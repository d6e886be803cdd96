#pragma once
// A scanner memory region the harness holds, for the channel memory to read and write as it would
// the scanner's. Writes replace the whole region, unused units erased, as the scanner's flash does.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "scanner/ChannelMemory.h"

namespace fuzz_support {

class RegionIO : public ORVA::ChannelMemoryIO {
 public:
  enum class Access { kReadWrite, kReadOnly };

  // bytes outlives the region; its size is a whole number of units.
  explicit RegionIO(std::vector<uint8_t>* bytes, int32_t unitBytes = 1, Access access = Access::kReadWrite)
      : ChannelMemoryIO(geometry(static_cast<int32_t>(bytes->size()), unitBytes), nullptr, "fuzz"),
        bytes_(bytes),
        access_(access) {}
  ORVA::StatusCode ReadRange(std::vector<uint8_t>& out, uint32_t offset, uint32_t length) override {
    if (offset > bytes_->size() || length > bytes_->size() - offset) return ORVA::ERR_DEVICE_IO;
    out.insert(out.end(), bytes_->begin() + offset, bytes_->begin() + offset + length);
    return 0;
  }
  ORVA::StatusCode ReadAll(std::vector<uint8_t>& out) override {
    return ReadRange(out, 0, static_cast<uint32_t>(bytes_->size()));
  }
  // A read-only region stands for a reader that must never write: a write is the harness's fault.
  ORVA::StatusCode WriteAll(const std::vector<uint8_t>& data) override {
    if (access_ == Access::kReadOnly || data.size() > bytes_->size()) return ORVA::ERR_DEVICE_IO;
    std::copy(data.begin(), data.end(), bytes_->begin());
    std::fill(bytes_->begin() + static_cast<std::ptrdiff_t>(data.size()), bytes_->end(), 0xFF);
    return 0;
  }
  ORVA::StatusCode Erase() override {
    if (access_ == Access::kReadOnly) return ORVA::ERR_DEVICE_IO;
    std::fill(bytes_->begin(), bytes_->end(), 0xFF);
    return 0;
  }

 private:
  static ORVA::ChannelMemoryGeometry geometry(int32_t size, int32_t unitBytes) {
    ORVA::ChannelMemoryGeometry g;
    g.unitBytes = unitBytes;
    g.unitCount = size / unitBytes;
    return g;
  }
  std::vector<uint8_t>* bytes_;
  Access access_;
};

}  // namespace fuzz_support
