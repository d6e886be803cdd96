/*
 * Compares the project's CRC-32 with zlib's crc32() on the same random blocks, both in one call
 * and byte by byte. The fixed seed makes a failing block repeatable.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "foundation/Crc32.h"

namespace {

TEST(Crc32, EqualsZlibOnRandomBlocks) {
  std::mt19937 rng(20261215);
  std::uniform_int_distribution<int> byte(0, 255);
  for (size_t size : {1u, 2u, 3u, 7u, 255u, 256u, 1000u, 4096u, 65537u}) {
    std::vector<uint8_t> block(size);
    for (auto& b : block) b = static_cast<uint8_t>(byte(rng));
    const uLong expected = crc32(crc32(0L, Z_NULL, 0), block.data(), static_cast<uInt>(block.size()));
    EXPECT_EQ(Crc32Of(block.data(), block.size()), expected) << "size " << size;

    // The step form, as callers use it on a file read in pieces.
    uint32_t running = 0xFFFFFFFFu;
    for (uint8_t b : block) Crc32Update(b, &running);
    // The step form carries the raw register: start with all ones and invert after the last byte.
    EXPECT_EQ(~running, expected) << "size " << size;
  }
}

TEST(Crc32, UpdateStoresAndReturnsTheNewValue) {
  uint32_t value = 0xFFFFFFFFu;
  const uint32_t returned = Crc32Update(0x31, &value);
  EXPECT_EQ(returned, value);
  EXPECT_NE(value, 0xFFFFFFFFu);
  // With no bytes, the all-ones start value is inverted to 0.
  EXPECT_EQ(Crc32Of(nullptr, 0), 0u);
}

}  // namespace
