/*
 * Enlarges a small weight image row by row and blends the big image towards one value with it.
 * Each weight row is widened once into a buffer and then applied to the image rows it covers.
 */
#include "perfect/upsample_blend.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "analysis/img_processing_trace.h"
#include "pixelops/blend_rows.h"

namespace perfect_detail {

int16_t UpsampleBlendToValue(const Img8Bit& weights, int stepX, int stepY, int bigW, int bigH, uint8_t value,
                             Img8Bit& image) {
  if (!weights.IsAllocated() || bigW <= 0 || bigH <= 0) {
    image_analysis::ImgProcessingTrace().Error("Img8Bit_SubSampling_inv:InputImage is not allocated");
    return -1;
  }
  const int w = weights.GetWidth();
  const int h = weights.GetHeight();
  // Also keeps the length of the right-hand fill below from going negative.
  if (stepX < 1 || stepY < 1 || w < 1 || h < 1 || bigW < w * stepX || bigH < h * stepY) return -1;
  std::vector<uint8_t> row;
  try {
    row.resize(bigW);
  } catch (...) {
    image_analysis::ImgProcessingTrace().Error("Img8Bit_SubSampling_inv:out of memory");
    return -1;
  }
  if (!image.IsAllocated() || image.GetWidth() < bigW || image.GetHeight() < bigH) return -1;
  // Last step that can fail, and it comes before the first write to image.
  const std::unique_ptr<uint8_t[]> table = image_detail::BlendToValueTable(value);
  if (!table) return -1;
  for (int i = 0; i < h; ++i) {
    const uint8_t* s = weights.GetLine(i);
    uint8_t* o = row.data();
    for (int j = 0; j < w; ++j, o += stepX) std::memset(o, s[j], stepX);
    // Columns beyond the last full step repeat the last weight: 501 weights at step 2 leave one of
    // 1003 pixels.
    std::memset(o, s[w - 1], bigW - w * stepX);
    // The rows below the last reduced row repeat its enlarged row.
    const int last = i + 1 < h ? (i + 1) * stepY : bigH;
    for (int y = i * stepY; y < last; ++y)
      image_detail::BlendRowToValue(image.GetLine(y), row.data(), bigW, value, table.get());
  }
  return 0;
}

}  // namespace perfect_detail
