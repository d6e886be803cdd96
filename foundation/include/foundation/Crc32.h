#pragma once
// The standard CRC-32 (reflected, polynomial 0xEDB88320; the CRC of IEEE 802.3 and zlib).
#include <cstddef>
#include <cstdint>

// One table step: *value = (*value >> 8) ^ table[(*value ^ byte) & 0xFF]; returns the new value.
// Start with 0xFFFFFFFF and complement at the end.
uint32_t Crc32Update(uint8_t byte, uint32_t* value);

// The whole CRC of a block (start value, every byte, complement).
uint32_t Crc32Of(const uint8_t* data, size_t size);
