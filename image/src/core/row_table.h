#pragma once
// The row-pointer table shared by every image type: entry r is logical row r (row 0 on top);
// bottom-up memory starts with the last row of the picture.
#include <cstddef>
#include <cstdint>
#include <new>

#include "image/Img.h"

namespace image_detail {

// Rebuilds table (of count entries) for height rows of stride bytes over memory. Returns false
// when the height is not positive, there is no memory, or the table cannot be allocated.
template <class Row>
bool BuildRowTable(Row**& table, int32_t& count, void* memory, int32_t height, size_t stride,
                   bool lastRowFirst, int32_t& flags) {
  if (height <= 0) return false;
  if (table && count != height) {
    delete[] table;
    table = nullptr;
    count = 0;
  }
  if (!table) {
    table = new (std::nothrow) Row*[static_cast<size_t>(height)]();
    if (!table) return false;
    count = height;
  }
  if (!memory) return false;
  uint8_t* base = static_cast<uint8_t*>(memory);
  if (lastRowFirst) {
    flags |= IMG_FLAG_BOTTOM_UP;
    for (int32_t r = 0; r < height; ++r)
      table[r] = reinterpret_cast<Row*>(base + static_cast<size_t>(height - 1 - r) * stride);
  } else {
    flags &= ~IMG_FLAG_BOTTOM_UP;
    for (int32_t r = 0; r < height; ++r)
      table[r] = reinterpret_cast<Row*>(base + static_cast<size_t>(r) * stride);
  }
  return true;
}

template <class Row>
void DeleteRowTable(Row**& table, int32_t& count) {
  delete[] table;
  table = nullptr;
  count = 0;
}

}  // namespace image_detail
