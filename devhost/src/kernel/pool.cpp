// Non-paged pool of the stand-in: exact-size blocks (so the sanitizers see every overrun), tag
// accounting, failure injection and detection of double frees.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "kernel_internal.h"

namespace devhost::km {
namespace {

struct Block {
  size_t bytes;
  uint32_t tag;
};

struct Pool {
  std::mutex mutex;
  // Blocks now allocated, by address. FreePool looks each pointer up here before it frees
  // anything.
  std::unordered_map<void*, Block> live;
  PoolStats stats;
  // Injectable allocations to let through before failures begin. With skip 2 and count 1, the
  // third allocation fails and later ones succeed.
  uint32_t fail_skip = 0;
  uint32_t fail_count = 0;
};

Pool& ThePool() {
  static Pool* pool = new Pool;  // outlives every static user
  return *pool;
}

void* Allocate(size_t bytes, uint32_t tag, bool injectable) {
  Pool& p = ThePool();
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    if (injectable && p.fail_count) {
      if (p.fail_skip) {
        --p.fail_skip;
      } else {
        --p.fail_count;
        return nullptr;
      }
    }
  }
  // A request for 0 bytes still gets a block of its own, so null always means failure. The lock is
  // not held during malloc.
  void* block = std::malloc(bytes ? bytes : 1);
  if (!block) return nullptr;
  std::memset(block, 0xA5, bytes);  // pool memory is not zeroed
  std::lock_guard<std::mutex> lock(p.mutex);
  p.live[block] = Block{bytes, tag};
  ++p.stats.allocations;
  ++p.stats.outstanding;
  p.stats.bytes_outstanding += bytes;
  return block;
}

}  // namespace

void* AllocatePool(size_t bytes, uint32_t tag) {
  return Allocate(bytes, tag, true);
}

void FreePool(void* block) {
  if (!block) return;
  Pool& p = ThePool();
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    auto it = p.live.find(block);
    // A pointer not in the table is counted and left alone, as passing it to free would be
    // undefined. This covers blocks already freed and pointers that never came from the pool.
    if (it == p.live.end()) {
      ++p.stats.double_frees;
      DebugPrint("devhost: free of a block not allocated (%p)\n", block);
      return;
    }
    p.stats.bytes_outstanding -= it->second.bytes;
    --p.stats.outstanding;
    ++p.stats.frees;
    p.live.erase(it);
  }
  std::free(block);
}

// Scans all live blocks under the lock, so the cost grows with their number.
uint64_t PoolBlocksOfTag(uint32_t tag) {
  Pool& p = ThePool();
  std::lock_guard<std::mutex> lock(p.mutex);
  uint64_t n = 0;
  for (auto& [ptr, b] : p.live)
    if (b.tag == tag) ++n;
  return n;
}

namespace internal {

void* AllocateInternal(size_t bytes, uint32_t tag) {
  return Allocate(bytes, tag, false);
}

PoolStats PoolStatistics() {
  Pool& p = ThePool();
  std::lock_guard<std::mutex> lock(p.mutex);
  return p.stats;
}

// Replaces earlier settings; a count of 0 turns the failures off.
void SetPoolFailures(uint32_t skip, uint32_t count) {
  Pool& p = ThePool();
  std::lock_guard<std::mutex> lock(p.mutex);
  p.fail_skip = skip;
  p.fail_count = count;
}

}  // namespace internal
}  // namespace devhost::km
