/*
 * Stores 16-bit pixels in one aligned block, iptr, with a table of row pointers, lptr, that gives
 * the row order. Alloc makes a block the image owns, sized from iwidth and iheight, which must be
 * set first; SetMemPtr uses the caller's memory instead and is refused while the image owns a
 * block.
 */
#include "image/Img16Bit.h"

#include "core/aligned_memory.h"
#include "core/img_log.h"
#include "core/img_memory.h"
#include "core/row_table.h"

using image_detail::ChannelConfig;
using image_detail::ImgLog;

namespace {
constexpr const char* kChannel = "Img16Bit";
}

Img16Bit::Img16Bit() {
  ibpp = 16;
  typeName = "Img16Bit";
}

Img16Bit::~Img16Bit() {
  Free();
  image_detail::DeleteRowTable(lptr, lptrCount);
}

int16_t Img16Bit::InitImgSize() {
  return Img::InitImgSize();
}

int16_t Img16Bit::InitLinePtr(bool lastRowFirst) {
  if (iheight <= 0) {
    ImgLog(kChannel, ChannelConfig::FromSettings, 1, "Img16Bit::InitLinePtr Bad Image Height");
    return -1;
  }
  // Rows follow each other without padding, two bytes per pixel, so a width of 640 passes 1280.
  if (!image_detail::BuildRowTable(lptr, lptrCount, iptr, iheight, static_cast<size_t>(iwidth) * 2,
                                   lastRowFirst, iflags))
    return -1;
  return 0;
}

int16_t Img16Bit::Alloc(bool lastRowFirst) {
  if (IsAllocated()) {
    ImgLog(kChannel, ChannelConfig::FromSettings, 1, "Img16Bit::Alloc, already allocated");
    return -1;
  }
  // Fails for zero, negative or oversized dimensions.
  if (InitImgSize() != 0) {
    ImgLog(kChannel, ChannelConfig::FromSettings, 1, "Img16Bit::Alloc, already has initial image size!");
    return -1;
  }
  iptr = static_cast<uint16_t*>(image_detail::AllocAligned(static_cast<size_t>(isize)));
  if (!iptr) {
    ImgLog(kChannel, ChannelConfig::FromSettings, 1, "Img16Bit::Alloc iptr == NULL after cast");
    return -1;
  }
  if (InitLinePtr(lastRowFirst) != 0) {
    // Undone so that a failed Alloc leaves no pixels behind.
    image_detail::FreeAligned(iptr);
    iptr = nullptr;
    ImgLog(kChannel, ChannelConfig::FromSettings, 1, "Img16Bit::Alloc Bad Alignment");
    return -1;
  }
  // Set last, so ownership is claimed only when pixels and row table both exist.
  iflags |= IMG_FLAG_OWN_MEMORY;
  return 0;
}

int16_t Img16Bit::Free() {
  return FreePixels(iptr, lptr, lptrCount, image_detail::FreeAligned);
}

int16_t Img16Bit::SetMemPtr(void* memory, bool lastRowFirst, int cx, int cy) {
  if (HasOwnMemory()) return -1;
  // A null pointer skips this test and goes on to LendPixels; -2 is returned for misalignment
  // alone.
  if (memory && !image_detail::IsAligned(memory)) {
    ImgLog(kChannel, ChannelConfig::FromSettings, 1, "Img16Bit::SetMemPtr Bad Alignment");
    return -2;
  }
  return LendPixels(iptr, lptr, lptrCount, memory, lastRowFirst, cx, cy) == LendResult::Done ? 0 : -1;
}
