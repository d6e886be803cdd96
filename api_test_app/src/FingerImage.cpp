/*
 * Decodes a finger image through vlmfinger into an 8-bit indexed QImage with the palette it is
 * given. The decoder is asked twice at each stage, first for the count or size and then for the
 * data, and only the first entry listed is used. A false result leaves the caller's picture
 * untouched.
 */
#include "api_test_app/FingerImage.h"

#include <vector>

#include "vlmfinger/vlmfinger.h"

QVector<QRgb> MakeGreyColorTable() {
  QVector<QRgb> table(256);
  for (int i = 0; i < 256; ++i) table[i] = qRgba(i, i, i, 255);
  return table;
}

namespace {
// Frees the decoder on each return path. Copying is deleted because two owners would free one
// handle twice.
struct DecoderHandle {
  void* handle = nullptr;
  DecoderHandle() { vlmfinger_create(&handle); }
  ~DecoderHandle() { vlmfinger_free(handle); }
  DecoderHandle(const DecoderHandle&) = delete;
  DecoderHandle& operator=(const DecoderHandle&) = delete;
};
}  // namespace

bool DecodeFingerImage(const void* data, uint32_t size, const QVector<QRgb>& colorTable, QImage& picture) {
  DecoderHandle decoder;
  if (!decoder.handle) return false;
  vlmfinger_decode(decoder.handle, data, size);
  uint64_t selector = ~uint64_t(0);
  int32_t count = 0;
  vlmfinger_query(decoder.handle, &selector, nullptr, &count);
  if (count <= 0) return false;  // no entry: no picture
  std::vector<VlmfingerEntry> entries(static_cast<size_t>(count), VlmfingerEntry{0, 0, 0});
  vlmfinger_query(decoder.handle, &selector, entries.data(), &count);
  VlmfingerEntry first = entries[0];
  int32_t width = 0, height = 0;
  vlmfinger_get_raster(decoder.handle, &first, &width, &height, nullptr);
  if (width <= 0 || height <= 0) return false;
  std::vector<uint8_t> raster(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  vlmfinger_get_raster(decoder.handle, &first, &width, &height, raster.data());
  // The fourth argument is the bytes per line: raster rows are packed, so a width of 5 means 5
  // bytes, not Qt's usual padding to 8.
  QImage wrapped(raster.data(), width, height, width, QImage::Format_Indexed8);
  wrapped.setColorTable(colorTable);
  picture = wrapped.copy();  // the raster buffer goes when this returns
  return true;
}
