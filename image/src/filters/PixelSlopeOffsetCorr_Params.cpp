/*
 * Corrects listed runs of pixels in an 8-bit image. Read fills entries_ from numbered archive keys
 * and Write stores them under the same keys. Apply then walks the entries and writes either the
 * median pixel or the source value passed through Correct. It touches no other pixel of dst, so
 * the caller must supply the rest.
 */
#include "image/PixelSlopeOffsetCorr_Params.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

struct Name {
  char text[32];
  Name(const char* key, size_t index) { std::snprintf(text, sizeof(text), "%s%05zu", key, index); }
};

}  // namespace

uint8_t PixelSlopeOffsetCorrEntry::Correct(uint8_t value) const {
  double slope = SLOPE;
  // Keeps the divisor away from zero while preserving its sign; a NaN slope is replaced as well.
  if (std::fabs(slope) < kMinSlope || std::isnan(slope)) slope = std::signbit(slope) ? -kMinSlope : kMinSlope;
  const double v = OFFSET + static_cast<double>(value) / slope;
  // Clamp before converting: a double outside int range (or NaN) has no defined conversion.
  if (!(v > 0.0)) return 0;
  if (v >= 255.0) return 255;
  // The fraction is cut off: value 100, SLOPE 3 and OFFSET 10 give 43.33, stored as 43.
  return static_cast<uint8_t>(static_cast<int>(v));
}

int32_t PixelSlopeOffsetCorr_Params::Read(IReadableArchive& archive) {
  entries_.clear();
  for (size_t i = 0;; ++i) {
    PixelSlopeOffsetCorrEntry e;
    // A failed XPOS read marks the end of the list and counts as success; a failure in a later
    // field is returned, with the earlier entries kept.
    if (archive.ReadInt(Name("XPOS", i).text, &e.XPOS) < 0) return 0;
    int32_t r = archive.ReadInt(Name("YPOS", i).text, &e.YPOS);
    if (r >= 0) r = archive.ReadInt(Name("COUNT", i).text, &e.COUNT);
    if (r >= 0) r = archive.ReadInt(Name("ORIENTATION", i).text, &e.ORIENTATION);
    if (r >= 0) r = archive.ReadDouble(Name("SLOPE", i).text, &e.SLOPE);
    if (r >= 0) r = archive.ReadDouble(Name("OFFSET", i).text, &e.OFFSET);
    if (r < 0) return r;
    entries_.push_back(e);
  }
}

int32_t PixelSlopeOffsetCorr_Params::Write(IWritableArchive& archive) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    const PixelSlopeOffsetCorrEntry& e = entries_[i];
    int32_t r = archive.WriteInt(Name("XPOS", i).text, e.XPOS);
    if (r >= 0) r = archive.WriteInt(Name("YPOS", i).text, e.YPOS);
    if (r >= 0) r = archive.WriteInt(Name("COUNT", i).text, e.COUNT);
    if (r >= 0) r = archive.WriteInt(Name("ORIENTATION", i).text, e.ORIENTATION);
    if (r >= 0) r = archive.WriteDouble(Name("SLOPE", i).text, e.SLOPE);
    if (r >= 0) r = archive.WriteDouble(Name("OFFSET", i).text, e.OFFSET);
    if (r < 0) return r;
  }
  return 0;
}

int16_t PixelSlopeOffsetCorr_Params::Apply(const Img8Bit& src, const Img8Bit& median, Img8Bit& dst) const {
  if (!src.IsAllocated() || !median.IsAllocated() || !dst.IsAllocated()) return -1;
  const int w = src.GetWidth();
  const int h = src.GetHeight();
  if (median.GetWidth() != w || median.GetHeight() != h || dst.GetWidth() != w || dst.GetHeight() != h)
    return -1;
  for (const PixelSlopeOffsetCorrEntry& e : entries_) {
    if (e.XPOS < 0 || e.YPOS < 0 || e.XPOS >= w || e.YPOS >= h) continue;
    int dx = 0, dy = 0;
    // An ORIENTATION that is neither horizontal nor vertical corrects this single pixel, whatever
    // COUNT says.
    int64_t n = 1;
    if (e.ORIENTATION == PixelSlopeOffsetCorrEntry::kHorizontal) {
      dx = 1;
      // Cuts the run at the image edge: XPOS 98 in a row of 100 leaves at most 2 pixels. A COUNT
      // of zero or less writes nothing.
      n = std::min<int64_t>(e.COUNT, w - e.XPOS);
    } else if (e.ORIENTATION == PixelSlopeOffsetCorrEntry::kVertical) {
      dy = 1;
      n = std::min<int64_t>(e.COUNT, h - e.YPOS);
    }
    const bool useMedian = e.UsesMedian();
    for (int64_t k = 0; k < n; ++k) {
      const int x = e.XPOS + static_cast<int>(k) * dx;
      const int y = e.YPOS + static_cast<int>(k) * dy;
      dst.GetLine(y)[x] = useMedian ? median.GetLine(y)[x] : e.Correct(src.GetLine(y)[x]);
    }
  }
  return 0;
}
