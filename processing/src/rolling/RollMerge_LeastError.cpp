/*
 * Joins the frames of a rolling object into one image by cutting along the seam where the previous
 * and the new frame differ least. MergeImg() checks the bounds and the movement, then runs contour
 * search, smoothing, restriction, error image, seam search, shift analysis and blending. That
 * order is fixed, because later stages read the contour, error image, path and shifts left by
 * earlier ones. With merge direction 0 the new frame supplies the part right of the seam,
 * otherwise the part left of it. The path, the shifts and a copy of the last merged frame carry
 * over to the next call.
 */
#include "processing/rolling/RollMerge_LeastError.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/TraceChannel.h"
#include "processing/rolling/RollResult.h"

namespace {

TraceChannel& Trace() {
  return FingerRollTrace("RollMerge_LeastError");
}

// Seam cost of pixels outside the contour, the largest value a uint16_t can hold.
constexpr uint16_t kBlocked = 65535;

}  // namespace

RollMerge_LeastError::RollMerge_LeastError(Img8Bit* result_, const Params& params)
    : p(params), result(result_) {
  width = result ? result->GetWidth() : 0;
  height = result ? result->GetHeight() : 0;
  prevBounds = RECT{0, 0, width - 1, height - 1};
  // Starts inside out, so that the first merged frame's bounds replace all four sides.
  totalBounds = RECT{width - 1, height - 1, 0, 0};
  if (width > 0 && height > 0) {
    for (Img16Bit* img : {&errorImage, &workImage}) {
      img->iwidth = width;
      img->iheight = height;
      img->Alloc(false);
    }
  }
  // The cost buffers have one entry per column; contour, path and shifts have one per row.
  // Negative sizes are raised to 0 before the conversion to size_t.
  costA.assign(size_t(std::max(width, 0)), 0);
  costB.assign(size_t(std::max(width, 0)), 0);
  contour.assign(size_t(std::max(height, 0)), ContourRow());
  path.assign(size_t(std::max(height, 0)), 0);
  shifts.assign(size_t(std::max(height, 0)), Shift());
}

RollMerge_LeastError::~RollMerge_LeastError() = default;

// Refused after the first frame has been merged, because the direction decides which side of the
// seam new pixels go to.
bool RollMerge_LeastError::SetMergeDirection(int32_t d) {
  if (!firstFrame) return false;
  mergeDirection = d;
  return true;
}

int32_t RollMerge_LeastError::_Reject(int32_t r, const RECT& b) {
  Trace().Print(TRACE_INTERNAL, "*** MergeImg(): m_frameNumber=%d, rcBounds.lrtb=(%d, %d, %d, %d)\n",
                frameNumber, b.left, b.right, b.top, b.bottom);
  return r;
}

// boundsIn must not be null. Its edges are inclusive, so columns 100 to 399 count as a width of
// 299 in the checks. A frame rejected by these checks leaves the result and the stored previous
// frame as they were.
int32_t RollMerge_LeastError::MergeImg(Img8Bit* frame, const RECT* boundsIn, double, double time) {
  ++frameNumber;
  const RECT b = *boundsIn;
  if (b.left > b.right || b.top > b.bottom) {
    Trace().Error("*** MergeImg(): multiple objects found (empty bounding rect)!\n");
    return _Reject(ROLL_MULTIPLE_OBJECTS, b);
  }
  if (b.right - b.left < p.minObjectWidth) {
    Trace().Error("*** MergeImg(): bounding rect width too small (%d-%d < %d)!\n", b.right, b.left,
                  p.minObjectWidth);
    return _Reject(ROLL_BAD_BOUNDS, b);
  }
  if (b.right - b.left > p.maxObjectWidth) {
    Trace().Error("*** MergeImg(): bounding rect width too wide (%d-%d > %d)!\n", b.right, b.left,
                  p.maxObjectWidth);
    return _Reject(ROLL_BAD_BOUNDS, b);
  }
  if (b.bottom - b.top < p.minObjectHeight) {
    Trace().Error("*** MergeImg(): bounding rect height too small (%d-%d < %d)!\n", b.bottom, b.top,
                  p.minObjectHeight);
    return _Reject(ROLL_BAD_BOUNDS, b);
  }
  // The work images have the result's size; a frame of another size cannot be merged.
  if (!frame || frame->GetWidth() != width || frame->GetHeight() != height || !errorImage.GetMemPtr() ||
      !workImage.GetMemPtr())
    return ROLL_IMAGE_FAILED;

  const double cx = (b.left + b.right) * 0.5;
  speedCentres.push_back(cx);
  if (speedCentres.size() > 1) {
    // Average movement per frame from the first to the last stored centre: 100, 112, 130 gives 30
    // / 2 = 15. Too high a speed causes a warning, but the frame is still merged.
    const double v = std::fabs(speedCentres.back() - speedCentres.front()) / double(speedCentres.size() - 1);
    if (v >= p.maxSpeed)
      Trace().Warning("MergeImg(): ### roll speed too high (avg. %.1fpx exceeded %.1fpx over %d frames)!\n",
                      v, p.maxSpeed, int(speedCentres.size()));
  }
  if (speedCentres.size() >= p.speedWindow) speedCentres.erase(speedCentres.begin());

  moveCentres.push_back(cx);
  // Once enough centres are stored, an object that hardly moves is not merged: the call reports
  // success, and the previous frame and bounds stay those of the last merged frame. The longest
  // such pause is kept in maxDropDuration. The test for more than one centre prevents a division
  // by zero.
  if (moveCentres.size() >= p.liftWindow && moveCentres.size() > 1) {
    const double m = std::fabs(moveCentres.back() - moveCentres.front()) / double(moveCentres.size() - 1);
    moveCentres.erase(moveCentres.begin());
    if (m >= p.minMovePerFrame) {
      lastMoveTime = time;
    } else {
      maxDropDuration = std::max(maxDropDuration, time - lastMoveTime);
      return ROLL_COMPLETE;
    }
  }

  if (firstFrame) {
    // The first frame has nothing to be joined to, so it is copied whole.
    firstFrame = false;
    if (const int16_t c = result->CopyFrom(*frame, true, frame->IsBottomUp()); c != 0) {
      Trace().Error("MergeImg(): *** Img8Bit::CopyFrom() failed with code %d\n", c);
      return ROLL_IMAGE_FAILED;
    }
  } else {
    mergedTopBottom.emplace_back(b.top, b.bottom);
    // The new and the previous bounds must overlap in both directions, but the overlap fixes just
    // the columns. The rows are then taken from the new frame's own bounds.
    RECT work{std::max(b.left, prevBounds.left), std::max(b.top, prevBounds.top),
              std::min(b.right, prevBounds.right), std::min(b.bottom, prevBounds.bottom)};
    if (work.left > work.right || work.top > work.bottom) {
      Trace().Error("*** MergeImg(): empty intersection rect\n");
      Trace().Print(
          TRACE_INTERNAL,
          "*** MergeImg(): m_frameNumber=%d, prev.lrtb=(%d, %d, %d, %d), bounds.lrtb=(%d, %d, %d, %d)\n",
          frameNumber, prevBounds.left, prevBounds.right, prevBounds.top, prevBounds.bottom, b.left, b.right,
          b.top, b.bottom);
      return ROLL_EMPTY_INTERSECTION;
    }
    work.top = b.top;
    work.bottom = b.bottom;
    // Keeps the whole error window inside the image. A half width of 4 in a 640 column image
    // leaves columns 4 to 635; rows are inset by the half height times the row step.
    work.left = std::max(work.left, p.errorHalfWidth);
    work.right = std::min(work.right, width - p.errorHalfWidth - 1);
    work.top = std::max(work.top, p.errorRowStep * p.errorHalfHeight);
    work.bottom = std::min(work.bottom, height - p.errorRowStep * p.errorHalfHeight - 1);

    // The first image is searched for its left object edge and the second for its right one.
    // Swapping them by direction yields the zone covered by both frames.
    if (mergeDirection == 0)
      _FindContour(work, *frame, prevFrame);
    else
      _FindContour(work, prevFrame, *frame);
    if (const int32_t r = SmoothContour(work); r != 0) return r;
    // The first seam has no earlier path or shifts to be held against.
    if (!firstSeam) _RestrictContour(work);

    // Left and right start swapped, so the first row with a contour sets them. Rows without one
    // hold negative values and are passed over.
    RECT pathRect{work.right, work.top, work.left, work.bottom};
    for (int32_t y = work.top; y <= work.bottom; ++y) {
      if (contour[y].left >= 0) pathRect.left = std::min(pathRect.left, contour[y].left);
      if (contour[y].right >= 0) pathRect.right = std::max(pathRect.right, contour[y].right);
    }
    // Has to run before MinErrorPath(), which reads errorImage and then overwrites workImage with
    // its own data.
    _ComputeErrorImage(work, *frame);
    if (const int32_t r = MinErrorPath(pathRect); r != 0) return r;
    firstSeam = false;

    const RECT shiftRect{pathRect.left, std::max(pathRect.top, p.shiftMarginRows), pathRect.right,
                         std::min(pathRect.bottom, height - p.shiftMarginRows - 1)};
    // Index 0 is the x component and index 1 the y component. The members below keep the extremes
    // over all merges.
    double global[2], localMin[2], localMax[2];
    AnalyzeShifts(shiftRect, *frame, global, localMin, localMax);
    localMinX = std::min(localMinX, localMin[0]);
    localMinY = std::min(localMinY, localMin[1]);
    localMaxX = std::max(localMaxX, localMax[0]);
    localMaxY = std::max(localMaxY, localMax[1]);
    globalMinX = std::min(globalMinX, global[0]);
    globalMinY = std::min(globalMinY, global[1]);
    globalMaxX = std::max(globalMaxX, global[0]);
    globalMaxY = std::max(globalMaxY, global[1]);
    BlendAlongPath(*frame);
  }

  totalBounds.left = std::min(totalBounds.left, b.left);
  totalBounds.right = std::max(totalBounds.right, b.right);
  totalBounds.top = std::min(totalBounds.top, b.top);
  totalBounds.bottom = std::max(totalBounds.bottom, b.bottom);
  prevBounds = b;
  // The raw frame is kept, not the blended result, so the next error image compares two camera
  // frames.
  if (const int16_t c = prevFrame.CopyFrom(*frame, true, frame->IsBottomUp()); c != 0) {
    Trace().Error("MergeImg(): *** Img8Bit::CopyFrom() failed with code %d\n", c);
    return ROLL_IMAGE_FAILED;
  }
  return ROLL_COMPLETE;
}

// Finds for each scanned row the left object edge in L and the right one in R. An edge is accepted
// after a run of samples darker than the threshold, which keeps isolated dark pixels from
// counting.
void RollMerge_LeastError::_FindContour(const RECT& work, const Img8Bit& L, const Img8Bit& R) {
  const int32_t step = std::max(1, p.contourColStep), rowStep = std::max(1, p.contourRowStep);
  const int32_t run = std::max(1, p.minEdgeRun);
  for (int32_t y = work.top; y <= work.bottom; y += rowStep) {
    // Both start beyond the opposite end, so if either search fails left ends up greater than
    // right and the row is stored as empty.
    int32_t left = work.right + step, right = work.left - step, count = 0;
    const uint8_t* l = L.GetLine(y);
    for (int32_t x = work.left; x <= work.right; x += step) {
      if (l[x] < p.objectThreshold) {
        if (++count == run) {
          // Goes back to the first sample of the run: with step 2 and run 3, hits at 10, 12 and 14
          // give 14 - 2 * 2 = 10.
          left = x - (count - 1) * step;
          break;
        }
      } else {
        count = 0;
      }
    }
    count = 0;
    const uint8_t* r = R.GetLine(y);
    for (int32_t x = work.right; x >= work.left; x -= step) {
      if (r[x] < p.objectThreshold) {
        if (++count == run) {
          right = x + (count - 1) * step;
          break;
        }
      } else {
        count = 0;
      }
    }
    const ContourRow row = left > right ? ContourRow() : ContourRow{left, right};
    // Rows skipped by the row step take the contour of the scanned row above them.
    for (int32_t k = 0; k < rowStep && y + k < height; ++k) contour[y + k] = row;
  }
  // Rows outside the work area repeat its first or last row, so the whole array holds values from
  // this frame.
  for (int32_t y = 0; y < work.top; ++y) contour[y] = contour[work.top];
  for (int32_t y = work.bottom + 1; y < height; ++y) contour[y] = contour[work.bottom];
}

// Replaces the edges by a moving average over n = 2h + 1 rows. The span between the first and last
// contour row must exceed n: with h = 2 that takes at least 7 rows.
int32_t RollMerge_LeastError::SmoothContour(const RECT& work) {
  const int32_t h = p.contourSmoothHalf, n = 2 * h + 1;
  int32_t first = -1, last = -1;
  for (int32_t y = std::max(0, work.top); y <= std::min(work.bottom, height - 1); ++y)
    if (contour[y].right >= 0) {
      if (first < 0) first = y;
      last = y;
    }
  if (first < 0 || last - first <= n) {
    Trace().Error("*** SmoothContour2(): empty intersection contour!\n");
    Trace().Print(
        TRACE_INTERNAL,
        "*** SmoothContour2(): m_frameNumber=%d, minFilterIdx=%d, maxFilterIdx=%d, fullFilterSmooth=%d\n",
        frameNumber, first, last, n);
    return ROLL_EMPTY_INTERSECTION;
  }
  // Gaps in the contour enter the average as the middle of the work area, but stay empty
  // themselves.
  const int32_t fill = (work.left + work.right + (mergeDirection != 0 ? 1 : 0)) / 2;
  // Direction 0 rounds down and the other rounds up. For n = 5 and a sum of 502 the results are
  // 100 and 101.
  const int32_t round = mergeDirection == 0 ? 0 : n - 1;
  // The window still needs original values of rows already smoothed, so it reads from a copy.
  const std::vector<ContourRow> before(contour.begin() + first, contour.begin() + last + 1);
  auto leftAt = [&](int32_t y) { return before[y - first].right >= 0 ? before[y - first].left : fill; };
  auto rightAt = [&](int32_t y) { return before[y - first].right >= 0 ? before[y - first].right : fill; };
  int32_t sumL = 0, sumR = 0;
  // Primes the sums with n - 1 rows. The main loop then adds the row entering the window and,
  // after use, removes the one leaving it.
  for (int32_t y = first; y < first + n - 1; ++y) {
    sumL += leftAt(y);
    sumR += rightAt(y);
  }
  for (int32_t j = first + h; j <= last - h; ++j) {
    sumL += leftAt(j + h);
    sumR += rightAt(j + h);
    if (before[j - first].right >= 0) {
      contour[j].left = (sumL + round) / n;
      contour[j].right = (sumR + round) / n;
    }
    sumL -= leftAt(j - h);
    sumR -= rightAt(j - h);
  }
  // The outer h rows at both ends have no full window and become empty.
  for (int32_t k = 0; k < h; ++k) {
    contour[first + k] = ContourRow();
    contour[last - k] = ContourRow();
  }
  return ROLL_COMPLETE;
}

// Keeps the new seam from going back behind the previous one; path and shifts still hold the last
// merge here. In direction 0, a contour of 180 to 260 with seam 200 and dx 5 becomes 205 to 260.
// In the other direction, 100 to 220 with dx -5 becomes 100 to 195. The clamp to the opposite edge
// keeps left from passing right.
void RollMerge_LeastError::_RestrictContour(const RECT& work) {
  for (int32_t y = work.top; y <= work.bottom; ++y) {
    ContourRow& c = contour[y];
    if (c.right < 0) continue;
    const int32_t s = path[y], dx = shifts[y].dx;
    if (mergeDirection == 0)
      c.left = std::min(std::max(s + std::max(dx, 0), c.left), c.right);
    else
      c.right = std::min(std::max(s + std::min(dx, 0), c.left), c.right);
  }
}

// Gives each pixel inside the contour the sum of grey differences in a window around it. The sums
// are built in two passes, first down the columns into workImage, then along the rows into
// errorImage.
void RollMerge_LeastError::_ComputeErrorImage(const RECT& work, const Img8Bit& frame) {
  const int32_t hw = p.errorHalfWidth, hh = p.errorHalfHeight, rs = std::max(1, p.errorRowStep);
  // Set inside out, so that the first contour row covering a column replaces both limits.
  std::vector<int32_t> colTop(size_t(width), work.bottom), colBottom(size_t(width), work.top);
  int32_t minLeft = work.right, maxRight = work.left;
  for (int32_t y = work.top; y <= work.bottom; ++y) {
    const ContourRow& c = contour[y];
    if (c.left < work.left) continue;
    minLeft = std::min(minLeft, c.left);
    maxRight = std::max(maxRight, c.right);
    for (int32_t x = std::max(0, c.left - hw); x <= std::min(width - 1, c.right + hw); ++x) {
      colTop[x] = std::min(colTop[x], y - hh);
      colBottom[x] = std::max(colBottom[x], y + hh);
    }
  }
  const int32_t x0 = std::max(0, minLeft - hw), x1 = std::min(width - 1, maxRight + hw);
  // The previous seam search left column numbers in this image. Columns skipped below must count
  // as zero instead.
  for (int32_t y = std::max(0, work.top); y <= std::min(height - 1, work.bottom); ++y)
    if (x1 >= x0) std::memset(workImage.GetLine(y) + x0, 0, size_t(x1 - x0 + 1) * sizeof(uint16_t));

  // Vertical box sums of the grey-value differences, one column at a time.
  const int32_t window = 2 * hh + 1;
  std::vector<uint16_t> samples;
  for (int32_t x = x0; x <= x1; ++x) {
    // Samples lie rs rows apart, so the window reaches rs * hh rows either way. colTop already
    // includes hh of them: for hh = 2 and rs = 3, 2 + 4 gives the full 6.
    const int32_t top = std::max(0, colTop[x] - (rs - 1) * hh);
    const int32_t bottom = std::min(height - 1, colBottom[x] + (rs - 1) * hh);
    if (bottom - top < 2 * hh) continue;
    samples.clear();
    // Shifting before subtracting drops the low bits of the grey values: with a shift of 2, both
    // 130 and 129 become 32 and count as equal.
    for (int32_t y = top; y <= bottom; y += rs)
      samples.push_back(uint16_t(
          std::abs((prevFrame.GetLine(y)[x] >> p.errorShift) - (frame.GetLine(y)[x] >> p.errorShift))));
    if (int32_t(samples.size()) < window) continue;
    uint16_t sum = 0;
    for (int32_t i = 0; i < window; ++i) sum = uint16_t(sum + samples[i]);
    // Slides the window by one sample at a time, adding the new one and removing the oldest. The
    // sum belongs to the window's centre row and is repeated for the rows the step skips.
    for (int32_t i = 0;; ++i) {
      const int32_t row = top + (i + hh) * rs;
      for (int32_t k = 0; k < rs && row + k < height; ++k) workImage.GetLine(row + k)[x] = sum;
      if (i + window >= int32_t(samples.size())) break;
      sum = uint16_t(sum + samples[i + window] - samples[i]);
    }
  }
  // Seams close to the contour's leading edge cost more.
  for (int32_t y = work.top; y <= work.bottom; ++y) {
    const ContourRow& c = contour[y];
    // This must come after the column sums, which it overwrites, and before the row sums, which
    // carry it inward. With hw = 4, a pixel one column inside the right edge takes in three of
    // these columns and gains 3 * 257 = 771. Narrow contour rows are left out.
    if (c.right - c.left <= p.minEdgeRun) continue;
    uint16_t* w = workImage.GetLine(y);
    if (mergeDirection == 0)
      for (int32_t x = c.right + 1; x <= work.right; ++x) w[x] = 257;
    else
      for (int32_t x = work.left; x <= c.left - 1; ++x) w[x] = 257;
  }
  for (int32_t y = work.top; y <= work.bottom; ++y) {
    const ContourRow& c = contour[y];
    uint16_t* e = errorImage.GetLine(y);
    const uint16_t* w = workImage.GetLine(y);
    // A contour row of two columns or fewer is blocked across the whole work width.
    if (c.right - c.left < 2) {
      for (int32_t x = work.left; x <= work.right; ++x) e[x] = kBlocked;
      continue;
    }
    for (int32_t x = work.left; x <= work.right; ++x) {
      if (x < c.left || x > c.right) {
        e[x] = kBlocked;
        continue;
      }
      uint16_t sum = 0;
      for (int32_t k = std::max(0, x - hw); k <= std::min(width - 1, x + hw); ++k) sum = uint16_t(sum + w[k]);
      e[x] = sum;
    }
  }
}

// Dynamic programming from top to bottom: c[x] is the lowest total cost of a seam ending at column
// x of the current row. A seam may move by one column per row, at the price of seamStepPenalty.
// The chosen predecessors go into workImage and are followed back upwards at the end.
int32_t RollMerge_LeastError::MinErrorPath(const RECT& r) {
  const int32_t l = std::max(0, r.left), rr = std::min(width - 1, r.right);
  const int32_t top = std::max(0, r.top), bottom = std::min(height - 1, r.bottom);
  if (l > rr || top > bottom) {
    Trace().Error("*** MinErrorPath(): path completely runs through the background!\n");
    return ROLL_PATH_OUTSIDE;
  }
  const uint32_t P = uint32_t(p.seamStepPenalty);
  std::vector<uint32_t>& c = costA;
  std::vector<uint32_t>& next = costB;
  const uint16_t* e0 = errorImage.GetLine(top);
  for (int32_t x = l; x <= rr; ++x) c[x] = e0[x];
  for (int32_t y = top + 1; y <= bottom; ++y) {
    const uint16_t* e = errorImage.GetLine(y);
    uint16_t* back = workImage.GetLine(y);
    for (int32_t x = l; x <= rr; ++x) {
      int32_t from = x;
      uint32_t cost = c[x];
      // With a single column there is no neighbour to step to.
      if (l < rr) {
        int32_t diag;
        if (x == l)
          diag = l + 1;
        else if (x == rr)
          diag = rr - 1;
        else if (c[x - 1] == c[x + 1])
          diag = mergeDirection == 0 ? x - 1 : x + 1;
        else
          diag = c[x - 1] < c[x + 1] ? x - 1 : x + 1;
        // A sideways step must win by more than the penalty. With costs 100 straight and 80
        // diagonal, a penalty of 15 gives 95 and the step is taken; at 20 it is a tie and the seam
        // stays straight.
        if (c[x] > c[diag] + P) {
          from = diag;
          cost = c[diag] + P;
        }
      }
      next[x] = e[x] + cost;
      back[x] = uint16_t(from);
    }
    // Both names are references, so this swaps the contents of costA and costB, and c again holds
    // the row just finished.
    std::swap(c, next);
  }
  // Scanning from the preferred side with a strict comparison keeps the leftmost minimum in
  // direction 0 and the rightmost otherwise.
  int32_t end = mergeDirection == 0 ? l : rr;
  if (mergeDirection == 0) {
    for (int32_t x = l; x <= rr; ++x)
      if (c[x] < c[end]) end = x;
  } else {
    for (int32_t x = rr; x >= l; --x)
      if (c[x] < c[end]) end = x;
  }
  const uint32_t minCost = c[end];
  // The buffers swap once per row; keep costA/costB as the named members after the loop.
  if (minCost >= uint64_t(kBlocked) * uint64_t(bottom - top + 1)) {
    Trace().Error("*** MinErrorPath(): path completely runs through the background!\n");
    Trace().Print(TRACE_INTERNAL, "*** MinErrorPath(): m_frameNumber=%d, rcWork.lrtb=(%d, %d, %d, %d)\n",
                  frameNumber, r.left, r.right, r.top, r.bottom);
    return ROLL_PATH_OUTSIDE;
  }
  path[bottom] = end;
  // The entry in row y + 1 names the column the seam came from in row y.
  for (int32_t y = bottom - 1; y >= top; --y) path[y] = workImage.GetLine(y + 1)[path[y + 1]];
  int32_t numOutside = 0;
  for (int32_t y = top; y <= bottom; ++y) {
    const ContourRow& k = contour[y];
    if (k.right - k.left >= 0 && (path[y] < k.left || path[y] > k.right)) ++numOutside;
  }
  // The share is a whole-number percentage and is tested for tall areas only. With bottom - top =
  // 300, 90 outside rows give 30 and fail, while 89 give 29 and pass.
  if (bottom - top > 200 && numOutside * 100 / (bottom - top) >= 30) {
    Trace().Error("*** MinErrorPath(): path partially runs through the background!\n");
    Trace().Print(TRACE_INTERNAL,
                  "*** MinErrorPath(): m_frameNumber=%d, rcWork.lrtb=(%d, %d, %d, %d), numOutside=%d, "
                  "maxOutsidePath=%d\n",
                  frameNumber, r.left, r.right, r.top, r.bottom, numOutside, 30);
    return ROLL_PATH_PARTLY_OUTSIDE;
  }
  // Rows beyond the seam repeat its nearest end, because blending and the next _RestrictContour()
  // can read rows outside this range.
  for (int32_t y = 0; y < top; ++y) path[y] = path[top];
  for (int32_t y = bottom + 1; y < height; ++y) path[y] = path[bottom];
  return ROLL_COMPLETE;
}

// Joins the new frame to the result row by row around the seam. The old side of the result is
// kept, a band around the seam is blended, and the rest comes from the new frame.
void RollMerge_LeastError::BlendAlongPath(const Img8Bit& frame) {
  const int32_t W = width, g = p.blendHalfWidth;
  std::vector<int32_t> A(static_cast<size_t>(W)), B(static_cast<size_t>(W)), MA, MB;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* res = result->GetLine(y);
    const uint8_t* fr = frame.GetLine(y);
    // a is the image left of the seam and b the one right of it.
    const uint8_t* a = mergeDirection == 0 ? res : fr;
    const uint8_t* b = mergeDirection == 0 ? fr : res;
    for (int32_t x = 0; x < W; ++x) {
      // Copies are used because one of the two sources is the row being written.
      A[x] = a[x];
      B[x] = b[x];
    }
    const int32_t s = std::min(std::max(path[y], 0), W - 1);
    int32_t dx = shifts[y].dx, c = std::abs(dx);
    const int32_t e = dx < 0 ? std::max(s + dx, 0) : s;
    const int32_t f = dx < 0 ? s : std::min(s + dx, W - 1);
    // The averages below read up to c columns beyond the blend band. If that would leave the row,
    // the shift is ignored: with W = 640, seam 630, dx 5 and g 4, the reach is 635 + 4 + 5 = 644,
    // so c becomes 0.
    if (!(e - g - c >= 0 && f + g + c <= W - 1)) c = 0;
    if (c == 0) dx = 0;
    int32_t index, start, end;
    // The band covers the shifted span plus g columns on both sides. Seam 300, dx -5 and g 4 give
    // index 295, start 291 and end 304.
    if (dx < 0) {
      index = s + dx;
      start = std::max(index - g, 0);
      end = std::min(s + g, W - 1);
    } else {
      index = s;
      start = std::max(s - g, 0);
      end = std::min(std::min(s + dx, W - 1) + g, W - 1);
    }
    // Too close to the image border for a full band, so the row is cut hard at the seam without
    // blending.
    if (mergeDirection == 0 ? (s < g || s >= W - g - 1) : (s <= g || s >= W - g)) {
      if (mergeDirection == 0)
        std::memcpy(res + s, fr + s, size_t(W - s));
      else
        std::memcpy(res, fr, size_t(s + 1));
      continue;
    }
    if (c == 0) {
      // Linear cross-fade over 2g + 1 columns. For g = 4 the first column takes 9 parts A and 1
      // part B out of 10, the last one 1 part A and 9 parts B.
      for (int32_t k = 0; k <= 2 * g; ++k)
        res[start + k] = uint8_t(((2 * g + 1 - k) * A[start + k] + (k + 1) * B[start + k]) / (2 * g + 2));
    } else {
      // i0 and i1 are the left and right ends of the shifted span, c + 1 columns in all.
      const int32_t i0 = index, i1 = dx > 0 ? std::min(s + dx, W - 1) : s;
      MA.assign(size_t(2 * g + c + 1), 0);
      MB.assign(size_t(2 * g + c + 1), 0);
      // Entry k + g stands for column i0 + k and holds the mean of c + 1 neighbouring grey values,
      // once from A and once from B. Direction and shift sign select which neighbours are used.
      for (int32_t k = -g; k <= g + c; ++k) {
        int32_t sa = 0, sb = 0;
        for (int32_t l = 0; l <= c; ++l) {
          if (mergeDirection == 0 && dx < 0) {
            sb += B[k + l + i0 - c];
            sa += A[k + i0 + l];
          } else if (mergeDirection == 0) {
            sb += B[k + i1 - l];
            sa += A[k + i0 - l];
          } else if (dx < 0) {
            sb += B[k + i0 + l];
            sa += A[k + l + i1 - 2 * c];
          } else {
            sb += B[k + i0 - l];
            sa += A[k + i1 - l];
          }
        }
        MA[k + g] = sa / (c + 1);
        MB[k + g] = sb / (c + 1);
      }
      // Inside the span both smoothed rows are averaged and written directly.
      for (int32_t k = 0; k <= c; ++k) {
        const int32_t m = (MA[k + g] + MB[k + g]) >> 1;
        MA[k + g] = MB[k + g] = m;
        res[i0 + k] = uint8_t(m);
      }
      // Outside the span, MA is evened out on the right and MB on the left, the sides on which the
      // fades below use them.
      for (int32_t k = 1; k <= g; ++k) {
        MA[k + g + c] = (MB[k + g + c] + MA[k + g + c]) >> 1;
        MB[g - k] = (MA[g - k] + MB[g - k]) >> 1;
      }
      // Fades from A into the smoothed span on the left and from the span into B on the right. For
      // g = 4 the weights run from 4:1 to 1:4 out of 5.
      for (int32_t k = 0; k < g; ++k) {
        res[start + k] = uint8_t(((g - k) * A[start + k] + (k + 1) * MB[k]) / (g + 1));
        res[start + c + g + 1 + k] =
            uint8_t(((g - k) * MA[c + g + 1 + k] + (k + 1) * B[start + c + g + 1 + k]) / (g + 1));
      }
    }
    // Beyond the band, the side belonging to the new frame is copied unblended, while the other
    // side keeps the earlier result.
    if (mergeDirection == 0) {
      if (end + 1 < W) std::memcpy(res + end + 1, fr + end + 1, size_t(W - end - 1));
    } else if (start > 0) {
      std::memcpy(res, fr, size_t(start));
    }
  }
}
