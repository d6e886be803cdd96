#include "core/aligned_memory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ORVA_IMAGE_BLOCK_CACHE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVA_IMAGE_BLOCK_CACHE 0
#endif
#endif
#ifndef ORVA_IMAGE_BLOCK_CACHE
#define ORVA_IMAGE_BLOCK_CACHE 1
#endif

namespace image_detail {

namespace {

// Frames run to tens of megabytes and the processing of one frame makes and drops many images of
// a few megabytes. Fresh memory costs a page fault per page at its first write, which on a large
// frame costs more than the pixel work; so large blocks start on a large-page boundary and ask
// for large pages over their whole large pages (the tail stays in small pages, so nothing beyond
// the block is committed), and freed blocks of 128 KB or more (the size from which the C library
// hands back fresh pages for each block) are kept for the next images of their size, up to a
// bound. Under AddressSanitizer nothing is kept, so that a
// use after free is still caught.
constexpr size_t kLargePage = size_t{2} << 20;
constexpr size_t kKeepFrom = size_t{1} << 17;
constexpr size_t kKeepAtMost = size_t{128} << 20;

void* FreshBlock(size_t bytes) {
  if (bytes < kLargePage) return std::aligned_alloc(kPixelAlignment, bytes);
  // aligned_alloc wants a size in whole alignments; posix_memalign takes any size.
  void* block = nullptr;
  if (posix_memalign(&block, kLargePage, bytes) != 0) return nullptr;
  madvise(block, bytes / kLargePage * kLargePage, MADV_HUGEPAGE);
  return block;
}

class BlockCache {
 public:
  // A kept block of at least bytes (and not much more), or null.
  void* Take(size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The smallest that fits; of those, the last freed, whose memory is likeliest still in cache.
    size_t best = kept_.size();
    for (size_t i = kept_.size(); i-- > 0;) {
      const size_t c = kept_[i].bytes;
      if (c >= bytes && c - bytes <= bytes / 4 && (best == kept_.size() || c < kept_[best].bytes)) best = i;
    }
    if (best == kept_.size()) return nullptr;
    void* block = kept_[best].block;
    keptBytes_ -= kept_[best].bytes;
    kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(best));
    return block;
  }

  void Register(void* block, size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    sizes_[block] = bytes;
  }

  // True when the block is one of ours; it is kept or freed here.
  bool Release(void* block) {
    std::vector<void*> drop;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = sizes_.find(block);
      if (it == sizes_.end()) return false;
      const size_t bytes = it->second;
      if (bytes > kKeepAtMost) {
        sizes_.erase(it);
        drop.push_back(block);
      } else {
        kept_.push_back({block, bytes});
        keptBytes_ += bytes;
        // The oldest go first.
        while (keptBytes_ > kKeepAtMost) {
          keptBytes_ -= kept_.front().bytes;
          sizes_.erase(kept_.front().block);
          drop.push_back(kept_.front().block);
          kept_.erase(kept_.begin());
        }
      }
    }
    for (void* p : drop) std::free(p);
    return true;
  }

 private:
  struct Kept {
    void* block;
    size_t bytes;
  };
  std::mutex mutex_;
  std::unordered_map<void*, size_t> sizes_;  // every block of the cache's sizes, kept or in use
  std::vector<Kept> kept_;
  size_t keptBytes_ = 0;
};

BlockCache& Cache() {
  // Never destroyed: images of static storage may be freed after it would be.
  static BlockCache* cache = new BlockCache;
  return *cache;
}

}  // namespace

void* AllocAligned(size_t bytes) {
  if (bytes == 0) return nullptr;
  const size_t rounded = (bytes + kPixelAlignment - 1) / kPixelAlignment * kPixelAlignment;
  const bool keep = ORVA_IMAGE_BLOCK_CACHE && rounded >= kKeepFrom;
  void* block = keep ? Cache().Take(rounded) : nullptr;
  if (!block) {
    block = FreshBlock(rounded);
    if (!block) return nullptr;
    if (keep) Cache().Register(block, rounded);
  }
  std::memset(block, 0, rounded);
  return block;
}

void FreeAligned(void* block) {
  if (!block) return;
  if (ORVA_IMAGE_BLOCK_CACHE && Cache().Release(block)) return;
  std::free(block);
}

int64_t PixelBytes(int bitsPerPixel, int32_t width, int32_t height) {
  if (width < 0 || height < 0) return -1;
  int64_t bytes = static_cast<int64_t>(bitsPerPixel / 8) * width * height;
  if (bytes > std::numeric_limits<int32_t>::max()) return -1;
  return bytes;
}

}  // namespace image_detail
