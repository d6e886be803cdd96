/*
 * Holds an image of three bytes per pixel whose rows are padded to a multiple of four bytes. Alloc
 * works out the sizes, gets a zeroed block and then builds the table of row pointers in lptr,
 * through which Fill reaches the pixels; SetMemPtr attaches a caller's memory instead, and refuses
 * while the image owns a block. Failures come back as -1, and saving and loading are passed to
 * codec objects.
 */
#include "image/Img24Bit.h"

#include <cstdlib>
#include <cstring>

#include "core/img_log.h"
#include "core/img_memory.h"
#include "core/row_table.h"
#include "image/ImgCodec_BMP.h"
#include "image/ImgCodec_PNG.h"

using image_detail::ChannelConfig;
using image_detail::ImgLog;

namespace {
constexpr const char* kChannel = "Img24Bit";
}

Img24Bit::Img24Bit() {
  ibpp = 24;
  typeName = "Img24Bit";
}

Img24Bit::~Img24Bit() {
  Free();
  image_detail::DeleteRowTable(lptr, lptrCount);
}

int16_t Img24Bit::InitImgSize() {
  // Rounds the row up to whole four-byte units: a width of 5 needs 15 bytes and gets (15 + 3) / 4
  // * 4 = 16. The 64-bit type keeps the product from overflowing before the range check.
  int64_t stride = (static_cast<int64_t>(ibpp / 8) * iwidth + 3) / 4 * 4;
  if (iwidth < 0 || iheight < 0 || static_cast<double>(stride) * iheight > 2147483647.0) return -1;
  istride = static_cast<int32_t>(stride);
  isize = istride * iheight;
  if (isize == 0) {
    ImgLog(kChannel, ChannelConfig::FromSettings, 1, "Img24Bit::InitImgSize Error isize == 0 returning -1");
    return -1;
  }
  return 0;
}

int16_t Img24Bit::InitLinePtr(bool lastRowFirst) {
  if (iheight <= 0) {
    ImgLog(kChannel, ChannelConfig::FromSettings, 1, "Img24Bit::InitLinePtr Bad iheight returning -1");
    return -1;
  }
  if (!image_detail::BuildRowTable(lptr, lptrCount, iptr, iheight, static_cast<size_t>(istride), lastRowFirst,
                                   iflags)) {
    if (!lptr)
      ImgLog(kChannel, ChannelConfig::FromSettings, 1, "Img24Bit::InitLinePtr Bad Allocation for lptr");
    return -1;
  }
  return 0;
}

int16_t Img24Bit::Alloc(bool lastRowFirst) {
  if (IsAllocated() || InitImgSize() != 0) return -1;
  iptr = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(isize), 1));
  if (!iptr) {
    ImgLog(kChannel, ChannelConfig::FromSettings, 1, "Img24Bit::Alloc Bad Allocation");
    return -1;
  }
  // The row table is built from iptr and istride, so the block and the sizes must exist first. If
  // it fails, the block is released here; the ownership flag is set only once both steps have
  // worked.
  if (InitLinePtr(lastRowFirst) != 0) {
    ImgLog(kChannel, ChannelConfig::FromSettings, 1, "Img24Bit::Alloc Bad Allocation Error from InitLinePtr");
    std::free(iptr);
    iptr = nullptr;
    return -1;
  }
  iflags |= IMG_FLAG_OWN_MEMORY;
  return 0;
}

int16_t Img24Bit::Alloc(SIZE size, bool lastRowFirst) {
  if (IsAllocated()) {
    // A matching owned block is kept as it is, old pixels included; only a new block starts at
    // zero.
    if (HasOwnMemory() && iwidth == size.cx && iheight == size.cy && IsBottomUp() == lastRowFirst) return 0;
    ImgLog(kChannel, ChannelConfig::FromSettings, 1, "Img24Bit::Alloc Bad Dimensions or not allocated");
    Free();
  }
  iwidth = size.cx;
  iheight = size.cy;
  return Alloc(lastRowFirst);
}

int16_t Img24Bit::Free() {
  return FreePixels(iptr, lptr, lptrCount, std::free);
}

int16_t Img24Bit::SetMemPtr(void* memory, bool lastRowFirst, int cx, int cy) {
  if (HasOwnMemory()) {
    ImgLog(kChannel, ChannelConfig::FromSettings, 1,
           "Img24Bit::SetMemPtr Allocated internally, returning -1");
    return -1;
  }
  switch (LendPixels(iptr, lptr, lptrCount, memory, lastRowFirst, cx, cy)) {
    case LendResult::Done:
      if (!memory) istride = 0;
      return 0;
    case LendResult::SizeFailed:
      ImgLog(kChannel, ChannelConfig::FromSettings, 1,
             "Img24Bit::SetMemPtr Error from InitImgSize, returning -1");
      return -1;
    case LendResult::TableFailed:
      ImgLog(kChannel, ChannelConfig::FromSettings, 1,
             "Img24Bit::SetMemPtr Error from InitLinePtr, returning -1");
      return -1;
  }
  return -1;
}

int16_t Img24Bit::Fill(uint8_t red, uint8_t green, uint8_t blue) {
  if (!iptr) {
    ImgLog(kChannel, ChannelConfig::FromSettings, 1, "Img24Bit::Fill Not Allocated, returning -1");
    return -1;
  }
  // Going through lptr leaves the padding alone: at width 5 the loop writes 15 bytes of each
  // 16-byte row, in blue, green, red order.
  for (int32_t r = 0; r < iheight; ++r) {
    uint8_t* p = lptr[r];
    for (int32_t x = 0; x < iwidth; ++x, p += 3) {
      p[0] = blue;
      p[1] = green;
      p[2] = red;
    }
  }
  return 0;
}

int16_t Img24Bit::SaveBMP(FILE* file) {
  return ImgCodec_BMP().Save(file, *this);
}
int16_t Img24Bit::SavePNG(FILE* file) {
  return ImgCodec_PNG().Save(file, *this);
}
int16_t Img24Bit::LoadBMP(FILE* file, bool lastRowFirst) {
  return ImgCodec_BMP().Load(file, *this, lastRowFirst);
}
int16_t Img24Bit::LoadPNG(FILE* file, bool lastRowFirst) {
  return ImgCodec_PNG().Load(file, *this, lastRowFirst);
}
