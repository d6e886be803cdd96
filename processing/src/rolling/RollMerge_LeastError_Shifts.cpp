// Shift analysis of the least-error merge (block matching along the seam), its statistics and
// the properties they give.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "processing/rolling/RollMerge_LeastError.h"
#include "processing/rolling/RollResult.h"

// Measures how far one frame has slipped against the previous one along the merge seam, and turns
// this into shifts per row, averages and output properties. AnalyzeShifts drives the work: it
// clears shifts, lets _EstimateShifts walk up and down from the middle row with BlockMatch,
// smooths the rows and then averages them. The seam column of a row comes from path, so path and
// prevFrame must be filled beforehand. mergeDirection decides the scan order, the rounding and
// which sign counts as forward.
RollMerge_LeastError::MatchResult RollMerge_LeastError::BlockMatch(const Img8Bit& prev, const Img8Bit& cur,
                                                                   int32_t x, int32_t y, Shift e, int32_t bx,
                                                                   int32_t by, int32_t sx, int32_t sy) const {
  MatchResult none;
  const int32_t mx = p.matchStepX, my = p.matchStepY, ms = p.matchShift;
  const int32_t W = std::min(prev.GetWidth(), cur.GetWidth()),
                H = std::min(prev.GetHeight(), cur.GetHeight());
  // Never read outside either frame, whatever the caller checked.
  if (x - bx * mx < 0 || x + bx * mx >= W || y - by * my < 0 || y + by * my >= H) return none;
  // The whole search window is tested up front, so the loops below need no bounds checks. With
  // e.dx 4, sx 3, bx 5 and mx 2, the columns read run from x - 9 to x + 17.
  if (x + e.dx - sx - bx * mx < 0 || x + e.dx + sx + bx * mx >= W || y + e.dy - sy - by * my < 0 ||
      y + e.dy + sy + by * my >= H)
    return none;
  const int64_t N = int64_t(2 * bx + 1) * (2 * by + 1);
  int64_t St = 0, St2 = 0;
  for (int32_t j = -by; j <= by; ++j) {
    const uint8_t* row = prev.GetLine(y + j * my);
    for (int32_t i = -bx; i <= bx; ++i) {
      const int64_t t = row[x + i * mx] >> ms;
      St += t;
      St2 += t * t;
    }
  }
  // N times the sum of squares minus the squared sum is proportional to the variance; V, C and cov
  // are all scaled down alike, so the factor cancels in q. Zero means a flat or nearly flat
  // template, reported as -2.0, below the -1.0 at which the search starts.
  const int64_t V = ((N * St2) >> 2) - ((St * St) >> 2);
  if (V == 0) return MatchResult{Shift(), -2.0};
  double best = -1.0;
  Shift bestShift;
  bool found = false;
  for (int32_t vy = -sy; vy <= sy; ++vy) {
    for (int32_t k = 0; k <= 2 * sx; ++k) {
      // The comparison with best is strict, so ties keep the first candidate and this scan order
      // picks the winner.
      const int32_t vx = mergeDirection == 1 ? sx - k : k - sx;
      int64_t Sc = 0, Sc2 = 0, Stc = 0;
      for (int32_t j = -by; j <= by; ++j) {
        const uint8_t* t = prev.GetLine(y + j * my);
        const uint8_t* c = cur.GetLine(y + e.dy + vy + j * my);
        for (int32_t i = -bx; i <= bx; ++i) {
          const int64_t a = t[x + i * mx] >> ms, b = c[x + e.dx + vx + i * mx] >> ms;
          Sc += b;
          Sc2 += b * b;
          Stc += a * b;
        }
      }
      const int64_t C = ((N * Sc2) >> 2) - ((Sc * Sc) >> 2);
      if (C == 0) continue;
      const double cov = double(((N * Stc) >> 2) - ((St * Sc) >> 2));
      // The correlation coefficient squared with its sign kept: 0.9 gives 0.81 and -0.5 gives
      // -0.25. Quality limits such as minMatchQuality must be set on this squared scale.
      const double q = cov * std::fabs(cov) / (double(C) * double(V));
      found = true;
      if (q > best) {
        best = q;
        bestShift = Shift{vx, vy};
      }
    }
  }
  if (!found) return none;
  return MatchResult{bestShift, best};
}

// Tests whether the full-size block at row r and its search area around est lie inside the frame.
// Taking the minimum or maximum with 0 covers the unshifted template as well. The flags let a walk
// test just the edge it is heading for.
bool RollMerge_LeastError::_Fits(int32_t r, Shift est, bool top, bool bottom) const {
  const int32_t fy = p.fullBlockHalfY * p.matchStepY, fx = p.fullBlockHalfX * p.matchStepX;
  if (top && r + std::min(est.dy - p.fullSearchRangeY, 0) - fy < 0) return false;
  if (bottom && r + std::max(est.dy + p.fullSearchRangeY, 0) + fy > height - 1) return false;
  const int32_t s = path[r];
  return s + std::min(est.dx - p.fullSearchRangeX, 0) - fx >= 0 &&
         s + std::max(est.dx + p.fullSearchRangeX, 0) + fx <= width - 1;
}

void RollMerge_LeastError::_EstimateShifts(const RECT& sr, const Img8Bit& frame) {
  const int32_t step = std::max(1, p.shiftSampleStep);
  const int32_t mid = (sr.top + sr.bottom + 1) / 2;
  if (mid < 0 || mid >= height) return;
  // The full search runs only if the smaller tracking search scores too low. A match is relative
  // to est, so both are added: est.dx 6 and a found -1 give 5. If both fail, the row gets a zero
  // shift, not est.
  auto track = [&](int32_t r, Shift est) {
    MatchResult m = BlockMatch(prevFrame, frame, path[r], r, est, p.trackBlockHalfX, p.trackBlockHalfY,
                               p.trackSearchRangeX, p.trackSearchRangeY);
    if (m.quality >= p.minMatchQuality) return Shift{est.dx + m.shift.dx, est.dy + m.shift.dy};
    m = BlockMatch(prevFrame, frame, path[r], r, est, p.fullBlockHalfX, p.fullBlockHalfY, p.fullSearchRangeX,
                   p.fullSearchRangeY);
    if (m.quality >= p.minMatchQuality) return Shift{est.dx + m.shift.dx, est.dy + m.shift.dy};
    return Shift();
  };
  // Interpolates between two sampled rows, where i = 0 gives est. With step 8, est.dx 5, prev.dx 2
  // and i 3, the value 31/8 = 3.875 becomes 3 for direction 0 and 4 otherwise; dy truncates
  // towards zero.
  auto blend = [&](Shift est, Shift prev, int32_t i) {
    const double dx = double((step - i) * est.dx + i * prev.dx) / step;
    return Shift{int32_t(mergeDirection == 0 ? std::floor(dx) : std::ceil(dx)),
                 ((step - i) * est.dy + i * prev.dy) / step};
  };

  MatchResult m0;
  if (_Fits(mid, Shift(), true, true))
    m0 = BlockMatch(prevFrame, frame, path[mid], mid, Shift(), p.fullBlockHalfX, p.fullBlockHalfY,
                    p.fullSearchRangeX, p.fullSearchRangeY);
  Shift est = m0.shift;
  shifts[mid] = m0.quality >= p.minMatchQuality ? est : Shift();

  int32_t last = mid;
  for (int32_t r = mid - step; r >= sr.top; r -= step) {
    shifts[r] = est;
    last = r;
    if (!_Fits(r, est, true, false)) break;
    // Near the opposite edge the block may not fit; est is then carried on unchanged instead of
    // being measured.
    if (_Fits(r, est, true, true)) est = track(r, est);
    const Shift prev = shifts[r + step];
    for (int32_t i = 0; i < step; ++i) shifts[r + i] = blend(est, prev, i);
  }
  // Rows beyond the last one reached have no measurement of their own and take the final estimate.
  for (int32_t y = 0; y <= last; ++y) shifts[y] = est;

  // The downward walk starts again from the centre match, independent of what the upward walk
  // found.
  est = m0.shift;
  last = mid;
  for (int32_t r = mid + step; r <= sr.bottom; r += step) {
    shifts[r] = est;
    last = r;
    if (!_Fits(r, est, false, true)) break;
    if (_Fits(r, est, true, true)) est = track(r, est);
    const Shift prev = shifts[r - step];
    for (int32_t i = 0; i < step; ++i) shifts[r - i] = blend(est, prev, i);
  }
  for (int32_t y = last; y < height; ++y) shifts[y] = est;
}

// Replaces each shift by the mean of the 2h + 1 rows around it. The copy is needed because the
// running sum must subtract unsmoothed values whose rows are already overwritten. The first and
// last h rows keep their values, and a frame shorter than the window is left unchanged.
void RollMerge_LeastError::SmoothShifts() {
  const int32_t h = p.shiftSmoothHalf, n = 2 * h + 1, last = height - 1;
  if (h <= 0 || last - h < h) return;
  const std::vector<Shift> before = shifts;
  int32_t sx = 0, sy = 0;
  for (int32_t y = 0; y < n - 1; ++y) {
    sx += before[y].dx;
    sy += before[y].dy;
  }
  for (int32_t j = h; j <= last - h; ++j) {
    sx += before[j + h].dx;
    sy += before[j + h].dy;
    const double q = double(sx) / n;
    shifts[j].dx = int32_t(mergeDirection == 0 ? std::floor(q) : std::ceil(q));
    shifts[j].dy = sy / n;
    sx -= before[j - h].dx;
    sy -= before[j - h].dy;
  }
}

void RollMerge_LeastError::AnalyzeShifts(const RECT& sr, const Img8Bit& frame, double global[2],
                                         double localMin[2], double localMax[2]) {
  // _EstimateShifts can return early, and the statistics must then see zeros and not the shifts of
  // an earlier frame.
  std::fill(shifts.begin(), shifts.end(), Shift());
  _EstimateShifts(sr, frame);
  SmoothShifts();
  global[0] = global[1] = localMin[0] = localMin[1] = localMax[0] = localMax[1] = 0.0;
  const int32_t top = std::max(0, sr.top), bottom = std::min(height - 1, sr.bottom), n = bottom - top + 1;
  if (n <= 0) return;
  int32_t sx = 0, sy = 0;
  for (int32_t y = top; y <= bottom; ++y) {
    sx += shifts[y].dx;
    sy += shifts[y].dy;
  }
  global[0] = double(sx) / n;
  global[1] = double(sy) / n;
  const int32_t L = p.localShiftSize;
  // With fewer rows than one window, the local values stay 0 although global is already set.
  if (L <= 0 || n < L) return;
  int32_t wx = 0, wy = 0;
  for (int32_t y = top; y < top + L; ++y) {
    wx += shifts[y].dx;
    wy += shifts[y].dy;
  }
  localMin[0] = localMax[0] = double(wx) / L;
  localMin[1] = localMax[1] = double(wy) / L;
  // Slides the window by one row at a time. For dx 1, 3, 5 and L 2 the means are 2 and 4, so
  // localMin is 2, localMax 4 and global 3.
  for (int32_t y = top + L; y <= bottom; ++y) {
    wx += shifts[y].dx - shifts[y - L].dx;
    wy += shifts[y].dy - shifts[y - L].dy;
    localMin[0] = std::min(localMin[0], double(wx) / L);
    localMax[0] = std::max(localMax[0], double(wx) / L);
    localMin[1] = std::min(localMin[1], double(wy) / L);
    localMax[1] = std::max(localMax[1], double(wy) / L);
  }
}

void RollMerge_LeastError::_WriteShiftProperties(ImgProps& out, const int32_t res[2]) const {
  ImgProps_SetInt(out, "MaxDropDuration", int32_t(maxDropDuration * 1000));
  if (totalBounds.right >= totalBounds.left && totalBounds.bottom >= totalBounds.top) {
    ImgProps_SetInt(out, "TotalBoundsL", totalBounds.left);
    ImgProps_SetInt(out, "TotalBoundsR", totalBounds.right);
    ImgProps_SetInt(out, "TotalBoundsT", totalBounds.top);
    ImgProps_SetInt(out, "TotalBoundsB", totalBounds.bottom);
  }
  // Forward is positive x for direction 0 and negative x otherwise. With globalMaxX 4 and
  // globalMinX -2, direction 0 gives 4 forward and 2 back; the other direction gives 2 and 4.
  const bool fwd = mergeDirection == 0;
  ImgProps_SetInt(out, "ShiftGlobalFwd", RollMicrons(fwd ? globalMaxX : -globalMinX, res[0]));
  ImgProps_SetInt(out, "ShiftGlobalRev", RollMicrons(fwd ? -globalMinX : globalMaxX, res[0]));
  ImgProps_SetInt(out, "ShiftLocalFwd", RollMicrons(fwd ? localMaxX : -localMinX, res[0]));
  ImgProps_SetInt(out, "ShiftLocalRev", RollMicrons(fwd ? -localMinX : localMaxX, res[0]));
  ImgProps_SetInt(out, "ShiftGlobalVert", RollMicrons(std::max(globalMaxY, -globalMinY), res[1]));
  ImgProps_SetInt(out, "ShiftLocalVert", RollMicrons(std::max(localMaxY, -localMinY), res[1]));
}

void RollMerge_LeastError::UpdateMetaInfo(ImgProps& out, const int32_t resolution[2]) {
  _WriteShiftProperties(out, resolution);
}

void RollMerge_LeastError::GetFinalMetaInfo(ImgProps& out, const int32_t resolution[2]) {
  _WriteShiftProperties(out, resolution);
  const int32_t lift = MeasureLift(mergedTopBottom);
  // -1 marks a lift that could not be measured and must bypass the conversion, which at 500 dpi
  // would turn it into -50.
  ImgProps_SetInt(out, "LiftTopDiff", lift < 0 ? -1 : RollMicrons(lift, resolution[1]));
}

// Returns the spread of the pairs' first values between their first rise and last fall, or -1 if
// either is missing. For 10, 12, 15, 11, 9 the rise is at index 0 and the fall at 4, so 12, 15 and
// 11 are compared and give 4.
int32_t RollMerge_LeastError::MeasureLift(const std::vector<std::pair<int32_t, int32_t>>& tb) {
  const int32_t n = int32_t(tb.size());
  int32_t a = -1;
  for (int32_t i = 0; i + 1 < n; ++i)
    if (tb[i].first < tb[i + 1].first) {
      a = i;
      break;
    }
  if (a < 0) return -1;
  int32_t b = -1;
  for (int32_t i = n - 1; i >= a + 2; --i)
    if (tb[i].first < tb[i - 1].first) {
      b = i;
      break;
    }
  if (b < 0) return -1;
  int32_t lo = tb[a + 1].first, hi = lo;
  for (int32_t i = a + 1; i <= b - 1; ++i) {
    lo = std::min(lo, tb[i].first);
    hi = std::max(hi, tb[i].first);
  }
  return hi - lo;
}

void RollMerge_LeastError::WriteCsv(std::ostream& s, const ImgProps* props) {
  if (!props) {
    s << "'lift';'gf';'gr';'gv';'lf';'lr';'lv';";
    return;
  }
  int32_t v = 0;
  // The keys must keep the order of the header columns above.
  for (const char* key : {"LiftTopDiff", "ShiftGlobalFwd", "ShiftGlobalRev", "ShiftGlobalVert",
                          "ShiftLocalFwd", "ShiftLocalRev", "ShiftLocalVert"})
    if (ImgProps_GetInt(*props, v, key)) s << v << ';';
}
