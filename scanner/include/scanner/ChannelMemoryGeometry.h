#pragma once
// Placement of one scanner memory region, shared by both memory transports.
#include <cstdint>

namespace ORVA {

struct ChannelMemoryGeometry {
  int32_t start = 0;         // word address (word transport) or flash address (block transport)
  int32_t unitCount = 0;     // storage units in the region
  int32_t unitBytes = 0;     // bytes of the region held per unit
  int32_t transferSize = 0;  // bytes per block read or write command
  bool eraseBeforeWrite = false;
  int32_t statusPolls = 0;  // extra status polls an erase may take
  int32_t eraseChunk = 0;   // bytes per erase command; 0: one command for the region
};

}  // namespace ORVA
