#include "image/Img32Bit.h"

#include <cstring>

#include "core/aligned_memory.h"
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
  if (!IsAllocated()) return 1;
  image_detail::DeleteRowTable(lptr, lptrCount);
  iwidth = iheight = isize = 0;
  if (HasExternalMemory()) {
    iflags &= ~IMG_FLAG_EXTERNAL_MEMORY;
  } else {
    image_detail::FreeAligned(iptr);
    iflags &= ~IMG_FLAG_OWN_MEMORY;
  }
  iptr = nullptr;
  return 0;
}

int16_t Img32Bit::SetMemPtr(void* memory, bool lastRowFirst, int cx, int cy) {
  if (HasOwnMemory()) return -1;
  if (!memory) {
    image_detail::DeleteRowTable(lptr, lptrCount);
    iflags &= ~IMG_FLAG_EXTERNAL_MEMORY;
    iwidth = iheight = isize = 0;
    iptr = nullptr;
    return 0;
  }
  if (!image_detail::IsAligned(memory)) return -2;
  if (cx != 0 && cy != 0) {
    iwidth = cx;
    iheight = cy;
  }
  if (InitImgSize() != 0) return -1;
  iptr = memory;
  if (InitLinePtr(lastRowFirst) != 0) {
    iptr = nullptr;
    iflags &= ~IMG_FLAG_EXTERNAL_MEMORY;
    return -1;
  }
  iflags &= ~0x18;
  iflags |= IMG_FLAG_EXTERNAL_MEMORY;
  return 0;
}

int16_t Img32Bit::Fill(int value) {
  if (!iptr) return -1;
  std::memset(iptr, value & 0xFF, static_cast<size_t>(isize));
  return 0;
}
