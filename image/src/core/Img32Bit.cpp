/*
 * Holds an image of four bytes per pixel in aligned memory, with rows iwidth * 4 bytes apart and
 * no padding. Alloc sizes the image, takes a block and builds the row table, in that order, while
 * SetMemPtr attaches outside memory when no block is owned.
 */
#include "image/Img32Bit.h"

#include <cstring>

#include "core/aligned_memory.h"
#include "core/img_memory.h"
#include "core/row_table.h"

Img32Bit::Img32Bit() {
  ibpp = 32;
  typeName = "Img32Bit";
}

Img32Bit::~Img32Bit() {
  Free();
  image_detail::DeleteRowTable(lptr, lptrCount);
}

int16_t Img32Bit::InitImgSize() {
  return Img::InitImgSize();
}

int16_t Img32Bit::InitLinePtr(bool lastRowFirst) {
  if (!image_detail::BuildRowTable(lptr, lptrCount, iptr, iheight, static_cast<size_t>(iwidth) * 4,
                                   lastRowFirst, iflags))
    return -1;
  return 0;
}

int16_t Img32Bit::Alloc(bool lastRowFirst) {
  if (IsAllocated()) return -1;
  if (InitImgSize() != 0) return -1;
  iptr = image_detail::AllocAligned(static_cast<size_t>(isize));
  if (!iptr) return -1;
  if (InitLinePtr(lastRowFirst) != 0) {
    image_detail::FreeAligned(iptr);
    iptr = nullptr;
    return -1;
  }
  iflags |= IMG_FLAG_OWN_MEMORY;
  return 0;
}

int16_t Img32Bit::Alloc(SIZE size, bool lastRowFirst) {
  if (IsAllocated()) {
    if (HasOwnMemory() && iwidth == size.cx && iheight == size.cy && IsBottomUp() == lastRowFirst) return 0;
    Free();
  }
  iwidth = size.cx;
  iheight = size.cy;
  return Alloc(lastRowFirst);
}

int16_t Img32Bit::Free() {
  // The release function must match the one that made the block: AllocAligned may hand out a block
  // its cache tracks, and FreeAligned returns it there.
  return FreePixels(iptr, lptr, lptrCount, image_detail::FreeAligned);
}

int16_t Img32Bit::SetMemPtr(void* memory, bool lastRowFirst, int cx, int cy) {
  if (HasOwnMemory()) return -1;
  if (memory && !image_detail::IsAligned(memory)) {
    // Misalignment has its own code, -2, and leaves the image unchanged.
    return -2;
  }
  return LendPixels(iptr, lptr, lptrCount, memory, lastRowFirst, cx, cy) == LendResult::Done ? 0 : -1;
}

int16_t Img32Bit::Fill(int value) {
  if (!iptr) return -1;
  // Only the low byte counts, and it fills all four bytes of a pixel: 0x180 gives 0x80808080.
  std::memset(iptr, value & 0xFF, static_cast<size_t>(isize));
  return 0;
}
