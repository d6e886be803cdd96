#pragma once
// Seeding a scanner's flash with a stored block, as the factory would have left it: one tagged
// entry (12-byte header: length, tag, CRC-32, most significant byte first) in a channel region,
// stored as the host's channel memory writes it: 16-bit words with their bytes swapped.
#include <cstdint>
#include <string>
#include <vector>

#include "sim/channel_parts.h"

namespace sim {

class ScannerContext;

// The region of the scanner's flash by its name ("GEOPARAM"), the model's own regions first.
const FlashRegion* FindFlashRegion(const ScannerContext& scanner, const std::string& name);

// A block tag: four characters ("DPFS") or a number (decimal, or hexadecimal after "0x").
bool ParseBlockTag(const std::string& text, uint32_t* tag);

// Puts data as the entry with the tag into the region's tagged blocks, replacing an entry with the
// same tag and keeping the others; false with the reason.
bool SeedTaggedBlock(ScannerContext& scanner, const std::string& region, uint32_t tag,
                     const std::vector<uint8_t>& data, std::string* error);

// Puts data at the start of the region as its one block, without a header (what follows keeps
// its bytes); false with the reason.
bool SeedBlock(ScannerContext& scanner, const std::string& region, const std::vector<uint8_t>& data,
               std::string* error);

// The MTF coefficient table "mtp" reports, index 0 first, in place of the factory's; false with the
// reason when the text holds anything but decimal numbers of 32 bits separated by white space.
bool SeedCoefficients(ScannerContext& scanner, const std::string& text, std::string* error);

}  // namespace sim
