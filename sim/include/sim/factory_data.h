#pragma once
// What a scanner holds when it leaves the factory: the blocks its channels read from the flash
// (defect-pixel programs, geometry tables), stored at its first plug, and the firmware corrections
// that are on at power-on. Each model family keeps its data in a file of its own.
#include <cstdint>
#include <vector>

#include "sim/models.h"

namespace sim {

class ScannerContext;

struct FactoryBlock {
  const char* region;  // the flash region by name ("FPTAB")
  uint32_t tag;        // 0: the region holds this one block, without a header
  std::vector<uint8_t> data;
};

struct FactoryData {
  std::vector<FactoryBlock> blocks;
  uint32_t defectCorrection = 0;  // "fpc" at power-on
};

// Empty for a model without factory data.
const FactoryData& FactoryDataOf(const Model& model);

// At every plug the power-on switches; at the first plug of a scanner (its state has no mark of
// it yet) the factory's blocks go into its flash.
void StartFactoryData(ScannerContext& scanner);

}  // namespace sim
