#pragma once
// Free and lend of pixel memory, shared by the image types (their pointer and row types differ).
#include "core/row_table.h"
#include "image/Img.h"

template <class Pixel, class Row>
int16_t Img::FreePixels(Pixel*& memory, Row**& table, int32_t& tableLength, void (*release)(void*)) {
  if (!IsAllocated()) return 1;
  image_detail::DeleteRowTable(table, tableLength);
  iwidth = iheight = isize = 0;
  if (HasExternalMemory()) {
    iflags &= ~IMG_FLAG_EXTERNAL_MEMORY;  // lent memory is only forgotten
  } else {
    release(memory);
    iflags &= ~IMG_FLAG_OWN_MEMORY;
  }
  memory = nullptr;
  return 0;
}

// block null detaches lent memory; otherwise the image takes the new geometry (when cx and cy are
// both given) and wraps block. The caller has refused own memory and checked alignment.
template <class Pixel, class Row>
Img::LendResult Img::LendPixels(Pixel*& memory, Row**& table, int32_t& tableLength, void* block,
                                bool lastRowFirst, int cx, int cy) {
  if (!block) {
    image_detail::DeleteRowTable(table, tableLength);
    iflags &= ~IMG_FLAG_EXTERNAL_MEMORY;
    iwidth = iheight = isize = 0;
    memory = nullptr;
    return LendResult::Done;
  }
  if (cx != 0 && cy != 0) {
    iwidth = cx;
    iheight = cy;
  }
  if (InitImgSize() != 0) return LendResult::SizeFailed;
  memory = static_cast<Pixel*>(block);
  if (InitLinePtr(lastRowFirst) != 0) {
    memory = nullptr;
    iflags &= ~IMG_FLAG_EXTERNAL_MEMORY;
    return LendResult::TableFailed;
  }
  iflags &= ~0x18;
  iflags |= IMG_FLAG_EXTERNAL_MEMORY;
  return LendResult::Done;
}
