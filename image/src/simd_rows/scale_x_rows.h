#pragma once
// Rows of the horizontal scaling: the source column and weight of every destination column are
// worked out once, then each row is one pass over them (AVX2 byte picks where the processor has it).
#include <cstdint>
#include <vector>

namespace scale_x_rows {

struct Columns {
  int32_t first = 0;            // first destination column of the table
  std::vector<int32_t> source;  // integer source x per column, in [0, srcW - 2]
  std::vector<int32_t> weight;  // rounded fraction of the right neighbour, 0 .. 1024
  // Blocks of eight columns whose sixteen source bytes lie in one 16-byte load: its start, the
  // byte pick that interleaves each column's two bytes, and the weight pairs (1024 - e, e).
  struct Block {
    int32_t start = -1;  // -1: the block goes column by column
    uint8_t pick[16];
    int16_t weights[16];
  };
  std::vector<Block> blocks;
};

// Columns [j0, j1) at 32.32 positions x0 + j * dx, each with its source x inside [0, srcW - 2].
void Build(int64_t x0, int64_t dx, int32_t j0, int32_t j1, int32_t srcW, Columns& c);
// out[j] for the table's columns, from source row s.
void Row(const Columns& c, const uint8_t* s, uint8_t* out);

// Highest form the rows may use: 0 the per-column position loop, 1 the table, 2 the table with
// AVX2 (for tests and benchmarks; the default takes the best the processor has).
void LimitInstructionSet(int level);
int Level();

}  // namespace scale_x_rows
