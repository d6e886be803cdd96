// A scanner memory region's bytes as the scanner gives them, tagged or as one untagged block: the
// block parser and the option list read from it must refuse damage cleanly, and a region they
// accept must survive a write of what was read (nothing lost).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_support/region_io.h"
#include "scanner/ChannelMemory.h"
#include "scanner/DeviceOptionList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 64 * 1024) return 0;
  const int32_t unitBytes = 1 + (data[0] & 1);  // byte- and word-wide regions
  const int32_t format = (data[0] & 2) ? ORVA::MEMORY_FORMAT_UNTAGGED : ORVA::MEMORY_FORMAT_TAGGED;
  std::vector<uint8_t> region(data + 1, data + size);
  region.resize(region.size() / unitBytes * unitBytes);
  ORVA::ChannelMemory memory(new fuzz_support::RegionIO(&region, unitBytes), 1, format, nullptr, "fuzz");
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
    ORVA::ChannelMemory again(new fuzz_support::RegionIO(&region, unitBytes), 1, format, nullptr, "fuzz");
    for (const auto& [tag, bytes] : blocks) {
      std::vector<uint8_t> back;
      if (again.ReadBlock(tag, back) != 0 || back != bytes) std::abort();
    }
  }
  return 0;
}
