#pragma once
// What the firmware of the R5B, R5A and QUORL scanners holds beyond the shared tables: the
// vertical shift the R5B family starts with, and the QUORL's factory calibration block in its
// word memory.
#include <cstdint>

#include "sim/models.h"

namespace sim {

// The rows "oy0" reports right after power-up.
uint32_t StartRowOffset(const Model& model);

// A word of the model's factory data where nothing is stored at that address; false elsewhere.
bool FactoryWord(const Model& model, uint32_t address, uint32_t* value);

}  // namespace sim
