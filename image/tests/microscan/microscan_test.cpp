// Micro-scan grid: positions, mirroring, extraction and insertion.
#include <gtest/gtest.h>

#include <vector>

#include "image/MicroScanGrid.h"

namespace {

// The order of the points is the frame index that InsertFrame and ExtractFrame take later.
std::vector<uint64_t> Packed(std::initializer_list<std::pair<int32_t, int32_t>> points) {
  std::vector<uint64_t> out;
  for (auto [x, y] : points) out.push_back(MicroScanGrid::PackPosition(x, y));
  return out;
}

const int32_t kNoShift[2] = {0, 0};

void Fill(Img8Bit& img, int32_t w, int32_t h, bool up, uint8_t value) {
  img.Alloc(w, h, up);
  img.Fill(value);
}

TEST(MicroScanGrid, InterlaceFieldsFillAlternateRows) {
  const int32_t steps[2] = {1, 2};
  // One column step and two row steps: row v of frame k lands on row 2 * v + k, so row 3 of the
  // second field becomes row 7.
  ScanTable grid(Packed({{0, 0}, {0, 1}}), steps, kNoShift);
  for (bool up : {false, true}) {
    Img8Bit full, even, odd;
    Fill(full, 6, 8, up, 0);
    // The even field is stored in the opposite row order to the full image. Rows are matched by
    // their GetLine index, so storage order must not affect the result.
    Fill(even, 6, 4, !up, 10);
    Fill(odd, 6, 4, up, 20);
    ASSERT_EQ(0, grid.InsertFrame(even, full, 0));
    ASSERT_EQ(0, grid.InsertFrame(odd, full, 1));
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 6; ++x) EXPECT_EQ(y % 2 ? 20 : 10, full.GetLine(y)[x]) << x << "," << y;
  }
}

TEST(MicroScanGrid, MirroringAndShift) {
  const int32_t steps[2] = {2, 2};
  // Only x is mirrored, as stepX - 1 - x: position (0, 0) becomes (1, 0) while y stays.
  MicroScanGrid mirrored(Packed({{0, 0}, {1, 0}, {0, 1}, {1, 1}}), steps, true, false, kNoShift);
  const std::vector<POINT> want = {{1, 0}, {0, 0}, {1, 1}, {0, 1}};
  ASSERT_EQ(4, mirrored.GetFrameCount());
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(want[k].x, mirrored.GetPositions()[k].x);
    EXPECT_EQ(want[k].y, mirrored.GetPositions()[k].y);
  }
  const int32_t shift[2] = {3, 5};
  // The shift counts in whole steps and leaves a coordinate of 0 alone: x = 1 becomes 1 + 2 * 3 =
  // 7, and y = 1 becomes 1 + 2 * 5 = 11. The fifth point is dropped because the grid holds 2 * 2
  // frames.
  MicroScanGrid shifted(Packed({{0, 0}, {1, 0}, {0, 1}, {1, 1}, {9, 9}}), steps, shift);
  EXPECT_EQ(4, shifted.GetFrameCount());  // only stepX * stepY entries
  EXPECT_EQ(0, shifted.GetPositions()[0].x);
  EXPECT_EQ(0, shifted.GetPositions()[0].y);
  EXPECT_EQ(1 + 6, shifted.GetPositions()[1].x);
  EXPECT_EQ(0, shifted.GetPositions()[1].y);
  EXPECT_EQ(1 + 10, shifted.GetPositions()[3].y);
  // A negative x has to keep its sign through packing without disturbing y in the same 64-bit
  // word.
  EXPECT_EQ(-5, MicroScanGrid::PositionX(MicroScanGrid::PackPosition(-5, 7)));
  EXPECT_EQ(7, MicroScanGrid::PositionY(MicroScanGrid::PackPosition(-5, 7)));
}

TEST(MicroScanGrid, ExtractEvenPixelsAndRoundTrip) {
  const int32_t steps[2] = {2, 2};
  MicroScanGrid grid(Packed({{0, 0}, {1, 0}, {0, 1}, {1, 1}}), steps, kNoShift);
  Img8Bit full;
  full.Alloc(100, 60, true);
  // Values wrap at 256, for example 99 + 3 * 59 = 276 is stored as 20, so the expected value below
  // needs the same cast.
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x) full.GetLine(y)[x] = static_cast<uint8_t>(x + 3 * y);
  Img8Bit frames[4];
  for (int k = 0; k < 4; ++k) {
    frames[k].Alloc(50, 30, k % 2 == 0);
    ASSERT_EQ(0, grid.ExtractFrame(full, frames[k], k));
  }
  for (int v = 0; v < 30; ++v)
    for (int u = 0; u < 50; ++u) EXPECT_EQ(static_cast<uint8_t>(2 * u + 6 * v), frames[0].GetLine(v)[u]);
  Img8Bit rebuilt;
  rebuilt.Alloc(100, 60, false);
  // The image needs no initial fill: four frames of 50 x 30 pixels cover all 100 * 60 = 6000
  // positions.
  for (int k = 0; k < 4; ++k) ASSERT_EQ(0, grid.InsertFrame(frames[k], rebuilt, k));
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x) ASSERT_EQ(full.GetLine(y)[x], rebuilt.GetLine(y)[x]);
}

TEST(MicroScanGrid, OnlyThePartThatFitsIsCopied) {
  const int32_t steps[2] = {2, 2};
  MicroScanGrid grid(Packed({{0, 0}, {1, 0}, {0, 1}, {1, 1}}), steps, kNoShift);
  Img8Bit full, frame;
  Fill(full, 5, 5, false, 9);
  Fill(frame, 4, 4, false, 1);
  // Column u lands on 2 * u + 1, so u = 2 would need column 5 of a 5-pixel row. Frame pixels
  // without a source keep their 1.
  ASSERT_EQ(0, grid.ExtractFrame(full, frame, 3));  // position (1, 1): u, v in 0..1
  for (int v = 0; v < 4; ++v)
    for (int u = 0; u < 4; ++u) EXPECT_EQ(u < 2 && v < 2 ? 9 : 1, frame.GetLine(v)[u]) << u << "," << v;
  ASSERT_EQ(0, grid.InsertFrame(frame, full, 0));  // position (0, 0): u, v in 0..2
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) {
      const bool written = x % 2 == 0 && y % 2 == 0;
      // The frame now holds 9 where u and v are below 2 and 1 elsewhere. Pixel (2, 2) therefore
      // receives 9 and (4, 4) receives 1, while odd rows and columns are not touched.
      const int want = !written ? 9 : (x / 2 < 2 && y / 2 < 2 ? 9 : 1);
      EXPECT_EQ(want, full.GetLine(y)[x]) << x << "," << y;
    }
  Img8Bit none;
  // An empty frame has nothing to copy and counts as success, whereas index 4 in a grid of four
  // frames is an error.
  EXPECT_EQ(0, grid.InsertFrame(none, full, 0));
  EXPECT_EQ(-1, grid.InsertFrame(frame, full, 4));
}

TEST(MicroScanGrid, NegativePositionsStartInside) {
  const int32_t steps[2] = {2, 1};
  // The position is used as it stands and not reduced by the step: wrapping -3 to 1 would have
  // filled the first two frame pixels too.
  MicroScanGrid grid(Packed({{-3, 0}, {1, 0}}), steps, kNoShift);
  Img8Bit full, frame;
  full.Alloc(8, 1, false);
  for (int x = 0; x < 8; ++x) full.GetLine(0)[x] = static_cast<uint8_t>(x);
  Fill(frame, 4, 1, false, 99);
  ASSERT_EQ(0, grid.ExtractFrame(full, frame, 0));
  // u*2 - 3 >= 0 from u = 2 on: pixels 1 and 3.
  EXPECT_EQ(99, frame.GetLine(0)[0]);
  EXPECT_EQ(99, frame.GetLine(0)[1]);
  EXPECT_EQ(1, frame.GetLine(0)[2]);
  EXPECT_EQ(3, frame.GetLine(0)[3]);
}

TEST(MicroScanGrid, SharedByReferenceCount) {
  const int32_t steps[2] = {1, 1};
  // A new table starts with one reference, so AddRef and the first Release leave it alive. It has
  // to come from new because the last Release deletes it, and the pointer must not be used after
  // that.
  auto* table = new ScanTable(Packed({{0, 0}}), steps, kNoShift);
  table->AddRef();
  table->Release();
  EXPECT_EQ(1, table->GetFrameCount());
  table->Release();  // deletes; ASan reports a leak otherwise
}

}  // namespace
