/*
 * Finds the corner areas of a geometrically corrected picture that the source does not cover and
 * prepares a program to fill them. Init transforms an empty source with fill value 255, measures
 * the uncovered runs at the four corners and has DefectsAnalysis treat the uncovered pixels as
 * defects. Apply can then run the stored program on any number of images.
 */
#include "image/GeoCorrEarFill.h"

#include "../geometry/processing_trace.h"
#include "image/DefectsAnalysis.h"
#include "image/GeoCorr.h"

namespace {

// Both neighbours of a pair lie towards one side or corner, as the picture does seen from an ear;
// right-angle pairs are tried first.
const uint8_t kEarMasks[] = {0x12, 0x50, 0x48, 0x0A, 0x21, 0x84, 0x05, 0xA0, 0};

// Consecutive 255 pixels from (x, y) in steps of (dx, dy), up to n pixels.
int32_t Run(const Img8Bit& c, int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t n) {
  // The count is tested before the pixel is read, so n must not exceed the pixels left in that
  // direction.
  int32_t count = 0;
  while (count < n && c.GetLine(y)[x] == 255) {
    ++count;
    x += dx;
    y += dy;
  }
  return count;
}

}  // namespace

GeoCorrEarFill::GeoCorrEarFill(const GeoParams_Table_Double& table, bool markLastColumn, bool skipProgram) {
  valid_ = Init(table, markLastColumn, skipProgram) >= 0 ? 1 : 0;
}

int32_t GeoCorrEarFill::Init(const GeoParams_Table_Double& table, bool markLastColumn, bool skipProgram) {
  GeoParams_Table_Double plain(table);
  plain.SetMargins(RECT{0, 0, 0, 0});
  const SIZE obj = plain.GetObjSize();
  const SIZE src = plain.GetSrcSize();
  const int32_t W = obj.cx;
  const int32_t H = obj.cy;
  Img8Bit source;
  int16_t r = source.Alloc(src.cx, src.cy, false);
  if (r < 0) return r;
  if (markLastColumn)
    for (int32_t y = 0; y < src.cy; ++y) source.GetLine(y)[src.cx - 1] = 255;
  Img8Bit cover;
  r = cover.Alloc(W, H, false);
  if (r < 0) return r;
  GeoCorr_Table_FixedPt transform(plain, 255);
  const int32_t t = transform.Transform(cover, source);
  if (t < 0) return t;
  // Run and the count below compare with exactly 255.
  r = cover.Threshold(1, 255);
  if (r < 0) return r;

  m_earTL = Ear{Run(cover, 0, 0, 1, 0, W), Run(cover, 0, 0, 0, 1, H)};
  m_earTR = Ear{Run(cover, W - 1, 0, -1, 0, W), Run(cover, W - 1, 0, 0, 1, H)};
  m_earBL = Ear{Run(cover, 0, H - 1, 1, 0, W), Run(cover, 0, H - 1, 0, -1, H)};
  m_earBR = Ear{Run(cover, W - 1, H - 1, -1, 0, W), Run(cover, W - 1, H - 1, 0, -1, H)};
  TraceChannel& trace = image_trace::DogEarCorr();
  const struct {
    const char* format;
    const Ear& ear;
  } ears[] = {{"Init(): m_earTL=(%d, %d)\n", m_earTL},
              {"Init(): m_earTR=(%d, %d)\n", m_earTR},
              {"Init(): m_earBL=(%d, %d)\n", m_earBL},
              {"Init(): m_earBR=(%d, %d)\n", m_earBR}};
  for (const auto& e : ears)
    if (e.ear.x != 0 || e.ear.y != 0) trace.Print(TRACE_DETAIL, e.format, e.ear.x, e.ear.y);

  program_.words.clear();
  if (skipProgram) return 0;
  int32_t uncovered = 0;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) uncovered += cover.GetLine(y)[x] == 255;
  DefectsAnalysis analysis;
  // A pass that makes headway clears at least one pixel, so this many are enough.
  analysis.SetPassLimit(uncovered > 0 ? uncovered : 1);
  analysis.SetThresholds(W, H);
  analysis.SetMasks(kEarMasks);
  const int32_t passes = analysis.CalcCorrProg(program_, cover);
  return passes < 0 ? passes : 0;
}

// With skipProgram the program is empty and the image stays unchanged.
int32_t GeoCorrEarFill::Apply(Img8Bit& image, POINT offset) const {
  DefectsProg_Corr corr(&image, offset);
  return corr.Execute(program_);
}
