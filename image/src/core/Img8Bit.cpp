/*
 * Holds an image of one byte per pixel with unpadded rows in aligned memory, plus a palette handle
 * that it owns and deletes. Pixel work needs both the block in iptr and the row table in lptr,
 * which Alloc sets up together. Unlike a plain allocation, Alloc may also be called on memory
 * already held: it then clears the pixels and rebuilds the table, which changes the row order in
 * place.
 */
#include "image/Img8Bit.h"

#include <cstdlib>
#include <cstring>

#include "core/aligned_memory.h"
#include "core/img_log.h"
#include "core/img_memory.h"
#include "core/row_table.h"

using image_detail::ChannelConfig;
using image_detail::ImgLog;

namespace {
constexpr const char* kChannel = "Img8Bit";
}

Img8Bit::Img8Bit() {
  ibpp = 8;
  typeName = "Img8Bit";
}

Img8Bit::Img8Bit(const Img8Bit& other) : Img8Bit() {
  CopyFrom(other, true, other.IsBottomUp());
}

Img8Bit& Img8Bit::operator=(const Img8Bit& other) {
  if (this != &other) CopyFrom(other, true, other.IsBottomUp());
  return *this;
}

Img8Bit::~Img8Bit() {
  Free();
  image_gdi::DeleteObject(hPal);
  hPal = nullptr;
  // Free keeps an empty row table's storage only when there was no memory.
  image_detail::DeleteRowTable(lptr, lptrCount);
}

void Img8Bit::SetPalette(image_gdi::HPALETTE palette) {
  // Setting the handle already held must not delete it, as hPal would then point to a dead object.
  if (palette == hPal) return;
  image_gdi::DeleteObject(hPal);
  hPal = palette;
}

int16_t Img8Bit::InitImgSize() {
  return Img::InitImgSize();
}

int16_t Img8Bit::InitLinePtr(bool lastRowFirst) {
  if (iheight <= 0) return -1;
  if (!image_detail::BuildRowTable(lptr, lptrCount, iptr, iheight, static_cast<size_t>(iwidth), lastRowFirst,
                                   iflags)) {
    if (!lptr)
      ImgLog(kChannel, ChannelConfig::FromSettings, 1, "InitLinePtr **Memory Allocation Error**, iheight= %d",
             iheight);
    return -1;
  }
  return 0;
}

int16_t Img8Bit::Alloc(bool lastRowFirst) {
  bool allocated = false;
  if (!IsAllocated()) {
    if (InitImgSize() == 0) {
      iptr = static_cast<uint8_t*>(image_detail::AllocAligned(static_cast<size_t>(isize)));
      allocated = iptr != nullptr;
    }
  } else if (image_detail::PixelBytes(ibpp, iwidth, iheight) != isize) {
    // The geometry was changed under memory of another size: the block cannot hold it.
    return -1;
  }
  // iptr is still null here if the size was refused or no block could be had.
  if (!iptr) return -1;
  // Fresh blocks come zeroed; memory already held is cleared here.
  if (!allocated) std::memset(iptr, 0, static_cast<size_t>(isize));
  if (InitLinePtr(lastRowFirst) == 0) {
    // Lent memory that was merely cleared above does not become owned.
    if (allocated || HasOwnMemory()) iflags |= IMG_FLAG_OWN_MEMORY;
    return 0;
  }
  // Only a block made in this call is given back; memory held before stays attached.
  if (allocated) {
    image_detail::FreeAligned(iptr);
    iptr = nullptr;
  }
  return -1;
}

int16_t Img8Bit::Alloc(SIZE size, bool lastRowFirst) {
  if (IsAllocated()) {
    // A match returns with the old pixels intact, whereas the other Alloc clears memory it already
    // holds.
    if (HasOwnMemory() && iwidth == size.cx && iheight == size.cy && IsBottomUp() == lastRowFirst) return 0;
    Free();
  }
  iwidth = size.cx;
  iheight = size.cy;
  int16_t result = Alloc(lastRowFirst);
  if (result != 0)
    ImgLog(kChannel, ChannelConfig::FromSettings, 1, "Alloc **Memory Allocation Error**, cx= %d, cy= %d",
           size.cx, size.cy);
  return result;
}

int16_t Img8Bit::Free() {
  return FreePixels(iptr, lptr, lptrCount, image_detail::FreeAligned);
}

int16_t Img8Bit::SetMemPtr(void* memory, bool lastRowFirst, int cx, int cy) {
  if (HasOwnMemory()) return -1;
  if (memory && !image_detail::IsAligned(memory)) {
    return -2;
  }
  return LendPixels(iptr, lptr, lptrCount, memory, lastRowFirst, cx, cy) == LendResult::Done ? 0 : -1;
}

int16_t Img8Bit::Fill(int value) {
  if (!iptr) return -1;
  std::memset(iptr, value & 0xFF, static_cast<size_t>(isize));
  return 0;
}

int16_t Img8Bit::AbsDiff(const Img8Bit& other) {
  if (iwidth != other.iwidth || iheight != other.iheight) return -1;
  if (!iptr || !other.iptr) return -1;
  // Rows are paired by index through both tables, so the two images may store their rows in
  // different orders. The subtraction is done in int: 10 - 200 is -190, whose absolute value 190
  // fits a byte again.
  for (int32_t r = 0; r < iheight; ++r) {
    uint8_t* p = lptr[r];
    const uint8_t* q = other.lptr[r];
    for (int32_t x = 0; x < iwidth; ++x) p[x] = static_cast<uint8_t>(std::abs(p[x] - q[x]));
  }
  return 0;
}
