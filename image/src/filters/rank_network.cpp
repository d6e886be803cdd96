#include "filters/rank_network.h"

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <utility>

#include "core/byte_vec.h"
#include "core/simd_target.h"

#define ORVA_INLINE inline __attribute__((always_inline))

namespace rank_network {
namespace {

enum Kind : uint8_t { kBoth, kMinOnly, kMaxOnly };
struct Op {
  uint8_t i = 0, j = 0;  // min goes to i, max to j
  Kind kind = kBoth;
};
struct Network {
  std::array<Op, 256> ops{};
  int count = 0;
};

// Batcher's odd-even merge sort for the next power of two, keeping only comparators between the
// n real inputs (the missing ones act as +infinity and never move).
constexpr Network Sorter(int n) {
  Network net;
  int size = 1;
  while (size < n) size <<= 1;
  for (int p = 1; p < size; p <<= 1)
    for (int k = p; k >= 1; k >>= 1)
      for (int j = k % p; j + k < size; j += 2 * k)
        for (int i = 0; i < k && i + j + k < size; ++i)
          if ((i + j) / (2 * p) == (i + j + k) / (2 * p) && i + j + k < n) {
            net.ops[net.count].i = static_cast<uint8_t>(i + j);
            net.ops[net.count].j = static_cast<uint8_t>(i + j + k);
            ++net.count;
          }
  return net;
}

// Keeps only what output r depends on; a comparator with one live output becomes a min or a max.
constexpr Network Prune(const Network& full, int n, int r) {
  bool live[64] = {};
  live[r] = true;
  Network rev;
  for (int k = full.count - 1; k >= 0; --k) {
    Op op = full.ops[k];
    const bool li = live[op.i], lj = live[op.j];
    if (!li && !lj) continue;
    op.kind = (li && lj) ? kBoth : (li ? kMinOnly : kMaxOnly);
    live[op.i] = live[op.j] = true;
    rev.ops[rev.count++] = op;
  }
  Network net;
  for (int k = 0; k < rev.count; ++k) net.ops[k] = rev.ops[rev.count - 1 - k];
  net.count = rev.count;
  (void)n;
  return net;
}

template <int N, int R>
constexpr Network kPruned = Prune(Sorter(N), N, R);

namespace sse2 {
using Vec = byte_vec::Sse2;
#include "filters/rank_network_kernel.inc"
}  // namespace sse2

ORVA_AVX2_BEGIN
namespace avx2 {
using Vec = byte_vec::Avx2;
#include "filters/rank_network_kernel.inc"
}  // namespace avx2
ORVA_AVX2_END

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

}  // namespace

bool Supported(int rx, int ry, int rank) {
  return rx == ry && ((rx == 1 && rank == 4) || (rx == 2 && rank == 12));
}

void Run(const uint8_t* const* ext, uint8_t* const* out, int rx, int ry, int rank, int x0, int x1, int y0,
         int y1) {
  (void)ry;
  if (HasAvx2())
    avx2::RunRows(ext, out, 2 * rx + 1, rank, x0, x1, y0, y1);
  else
    sse2::RunRows(ext, out, 2 * rx + 1, rank, x0, x1, y0, y1);
}

}  // namespace rank_network
