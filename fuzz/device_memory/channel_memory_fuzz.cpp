// A scanner memory region's bytes as the scanner gives them, tagged or as one untagged block: the
// block parser and the option list read from it must refuse damage cleanly, and a region they
// accept must survive a write of what was read (nothing lost).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "scanner/ChannelMemory.h"
#include "scanner/DeviceOptionList.h"

namespace {

class RegionIO : public ORVA::ChannelMemoryIO {
 public:
  RegionIO(std::vector<uint8_t>* bytes, int32_t unitBytes)
      : ChannelMemoryIO(geometry(static_cast<int32_t>(bytes->size()), unitBytes), nullptr, "fuzz"),
        bytes_(bytes) {}
  ORVA::StatusCode ReadRange(std::vector<uint8_t>& out, uint32_t offset, uint32_t length) override {
    if (offset > bytes_->size() || length > bytes_->size() - offset) return ORVA::ERR_DEVICE_IO;
    out.insert(out.end(), bytes_->begin() + offset, bytes_->begin() + offset + length);
    return 0;
  }
  ORVA::StatusCode ReadAll(std::vector<uint8_t>& out) override {
    return ReadRange(out, 0, static_cast<uint32_t>(bytes_->size()));
  }
  ORVA::StatusCode WriteAll(const std::vector<uint8_t>& data) override {
    if (data.size() > bytes_->size()) return ORVA::ERR_DEVICE_IO;
    std::copy(data.begin(), data.end(), bytes_->begin());
    std::fill(bytes_->begin() + static_cast<std::ptrdiff_t>(data.size()), bytes_->end(), 0xFF);
    return 0;
  }
  ORVA::StatusCode Erase() override {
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
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 64 * 1024) return 0;
  const int32_t unitBytes = 1 + (data[0] & 1);  // byte- and word-wide regions
  const int32_t format = (data[0] & 2) ? ORVA::MEMORY_FORMAT_UNTAGGED : ORVA::MEMORY_FORMAT_TAGGED;
  std::vector<uint8_t> region(data + 1, data + size);
  region.resize(region.size() / unitBytes * unitBytes);
  ORVA::ChannelMemory memory(new RegionIO(&region, unitBytes), 1, format, nullptr, "fuzz");
  if (!memory.EnsureLoaded()) return 0;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> blocks;
  for (int i = 0; i < memory.GetBlockCount(); ++i) {
    uint32_t tag = 0;
    if (memory.GetBlockTag(i, &tag) != 0) std::abort();
    std::vector<uint8_t> bytes;
    if (memory.ReadBlock(tag, bytes) != 0) std::abort();
    blocks.emplace_back(tag, bytes);
  }
  ORVA::DeviceOptionList options;
  options.LoadFromMemory(&memory, 1);
  // Writing the first block back unchanged keeps every block readable with the same bytes.
  if (!blocks.empty() && memory.WriteBlock(blocks[0].second, blocks[0].first, true) == 0) {
    ORVA::ChannelMemory again(new RegionIO(&region, unitBytes), 1, format, nullptr, "fuzz");
    for (const auto& [tag, bytes] : blocks) {
      std::vector<uint8_t> back;
      if (again.ReadBlock(tag, back) != 0 || back != bytes) std::abort();
    }
  }
  return 0;
}
