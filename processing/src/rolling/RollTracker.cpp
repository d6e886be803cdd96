/*
 * Follows a finger rolling across the platen, frame by frame, and reports direction, distance and
 * width as image properties. AnalyzeFrame has FindBounds measure the finger's position and box,
 * then moves the state from waiting through rolling to ended by comparing them with the previous
 * frame. The software variant takes the centre of the dark pixels as the position and searches for
 * the side edges from there. Init has to run before a new roll, because state, last position and
 * box carry over between calls. A position of 0 stands for no finger.
 */
#include "processing/rolling/RollTracker.h"

#include <cmath>

#include "foundation/TraceChannel.h"
#include "processing/rolling/RollResult.h"

RollTracker::RollTracker(int32_t kind_, const RollTrackerParams& p)
    : kind(kind_),
      minStartMove(p.minStartMove),
      rollEndBackMove(p.rollEndBackMove),
      restrictStartPos(p.restrictStartPos),
      startAreaLeft(p.startAreaLeft),
      startAreaRight(p.startAreaRight),
      noFingerTimeout(p.noFingerTimeout) {}

int32_t RollTracker::Init(int32_t dir) {
  rollDirection = dir;
  state = ROLL_STATE_WAITING;
  // No previous position yet: _DetectRollStart refuses values at or below 0, so the first frame
  // can't start a roll.
  lastPosition = -1.0;
  backMove = 0.0;
  prevBounds = RECT{0, 0, 0, 0};
  startPosition = 0.0;
  rollDistance = 0.0;
  rollWidth = 0;
  return 0;
}

int32_t RollTracker::AnalyzeFrame(Img8Bit* frame, const RECT* roi, double time) {
  const int32_t r = FindBounds(frame, roi, time);
  if (r != 0) return r;
  const double width = frame->GetWidth();
  if (state == ROLL_STATE_WAITING) {
    if (_DetectRollStart(position, width * startAreaLeft, width * startAreaRight)) {
      // The move that triggered the start belongs to the roll, so it is measured from the previous
      // frame: positions 100 then 112 give a distance of 12.
      startPosition = lastPosition;
      rollDistance = std::fabs(position - lastPosition);
      if (rollDirection == ROLL_DIR_INCREASING) {
        startEdge = prevBounds.left;
        rollWidth = bounds.right - startEdge;
      } else {
        startEdge = prevBounds.right;
        rollWidth = startEdge - bounds.left;
      }
      state = ROLL_STATE_ROLLING;
    } else if (noFingerTimeout != -1.0 && time > noFingerTimeout) {
      FingerRollTrace("RollTracker")
          .Warning("### AnalyzeFrame(): no finger detected after waiting %f seconds\n", time);
      return ROLL_TIMEOUT;
    }
  } else if (state == ROLL_STATE_ROLLING) {
    if (_DetectRollEnd(position)) {
      // Distance and width keep the values of the previous frame, so the move that ends the roll
      // doesn't change them.
      state = ROLL_STATE_ENDED;
    } else {
      rollDistance = std::fabs(position - startPosition);
      rollWidth = rollDirection == ROLL_DIR_INCREASING ? bounds.right - startEdge : startEdge - bounds.left;
    }
  }
  // Stored last, because both detectors compare the new position with the previous frame's.
  lastPosition = position;
  prevBounds = bounds;
  return 0;
}

bool RollTracker::_DetectRollStart(double x, double leftLimit, double rightLimit) {
  if (x <= 0.0 || lastPosition <= 0.0) return false;
  if (!restrictStartPos) {
    if (std::fabs(x - lastPosition) <= minStartMove) return false;
    rollDirection = x <= lastPosition ? ROLL_DIR_DECREASING : ROLL_DIR_INCREASING;
    return true;
  }
  // The finger must have been left of the limit on the previous frame. With a limit of 200 and
  // minStartMove 10, going from 150 to 165 starts an increasing roll unless a decreasing one was
  // asked for.
  if (leftLimit > lastPosition && x - lastPosition > minStartMove) {
    if (rollDirection == ROLL_DIR_DECREASING) return false;
    rollDirection = ROLL_DIR_INCREASING;
    return true;
  }
  if (lastPosition >= rightLimit && lastPosition - x > minStartMove && rollDirection != ROLL_DIR_INCREASING) {
    rollDirection = ROLL_DIR_DECREASING;
    return true;
  }
  return false;
}

// backMove sums backward steps as a negative number, and a forward or still frame clears it. With
// rollEndBackMove at -10, steps of -4 and -5 keep the roll going, and a further -2 makes -11 and
// ends it. Losing the finger ends it at once.
bool RollTracker::_DetectRollEnd(double x) {
  if (x <= 0.0) return true;
  if (lastPosition <= 0.0) return false;
  const double d = rollDirection == ROLL_DIR_INCREASING ? x - lastPosition : lastPosition - x;
  if (d >= 0.0) {
    backMove = 0.0;
    return false;
  }
  backMove += d;
  return backMove < rollEndBackMove;
}

void RollTracker::UpdateMetaInfo(ImgProps& out, const int32_t resolution[2]) {
  ImgProps_SetBool(out, "PlatenCleared", position == 0.0);
  ImgProps_SetDouble(out, "Position", position);
  GetFinalMetaInfo(out, resolution);
}

void RollTracker::GetFinalMetaInfo(ImgProps& out, const int32_t resolution[2]) {
  int32_t dir = 0;
  if (rollDirection == ROLL_DIR_INCREASING || rollDirection == ROLL_DIR_DECREASING)
    dir = 1 + rollDirection + (kind == 1 ? 2 : 0);
  ImgProps_SetInt(out, "RollDirection", dir);
  ImgProps_SetInt(out, "RollDistance", RollMicrons(rollDistance, resolution[0]));
  ImgProps_SetInt(out, "RollWidth", RollMicrons(rollWidth, resolution[0]));
  if (bounds.left < bounds.right && bounds.top < bounds.bottom) {
    ImgProps_SetInt(out, "TotalBoundsL", bounds.left);
    ImgProps_SetInt(out, "TotalBoundsR", bounds.right);
    ImgProps_SetInt(out, "TotalBoundsT", bounds.top);
    ImgProps_SetInt(out, "TotalBoundsB", bounds.bottom);
  }
}

void RollTracker::WriteCsv(std::ostream& s, const ImgProps* p) {
  if (!p) {
    s << "'rdist';'rwidth';";
    return;
  }
  int32_t v = 0;
  for (const char* key : {"RollDistance", "RollWidth"})
    if (ImgProps_GetInt(*p, v, key)) s << v << ';';
}

RollTracker_LanaSW::RollTracker_LanaSW(int32_t kind_, const RollTrackerParams& p)
    : RollTracker(kind_, p), params(p) {}

int32_t RollTracker_LanaSW::Init(int32_t dir) {
  RollTracker::Init(dir);
  firstFrame = true;
  return 0;
}

bool RollTracker_LanaSW::_IsDark(const Img8Bit& frame, int32_t x, int32_t y) const {
  return frame.GetLine(y)[x] < params.objectThreshold;
}

// Searches from above, then from below, for minRowRun adjoining occupied rows. With a run of 3 and
// rows 10 to 12 occupied, the run completes at y = 12 and top becomes 10. The bottom row is
// inclusive; without a run, top is the height and bottom one less, an empty range.
void RollTracker_LanaSW::FindBoundsVert(RECT& rect, const Img8Bit& frame) const {
  const int32_t h = frame.GetHeight();
  const int32_t x0 = std::max(0, rect.left), x1 = std::min(frame.GetWidth(), rect.right);
  auto occupied = [&](int32_t y) {
    int32_t n = 0;
    for (int32_t x = x0; x < x1; ++x)
      if (_IsDark(frame, x, y) && ++n >= params.rowMinCount) return true;
    return params.rowMinCount <= 0;
  };
  int32_t run = 0;
  rect.top = h;
  for (int32_t y = 0; y < h; ++y) {
    run = occupied(y) ? run + 1 : 0;
    if (run >= params.minRowRun) {
      rect.top = y - run + 1;
      break;
    }
  }
  run = 0;
  rect.bottom = rect.top - 1;
  for (int32_t y = h - 1; y >= rect.top; --y) {
    run = occupied(y) ? run + 1 : 0;
    if (run >= params.minRowRun) {
      rect.bottom = y + run - 1;
      break;
    }
  }
}

// Averages the dark pixels of sampled rows, skipping rows whose count isn't strictly between the
// two limits. If no row qualifies the centre is 0, which _FindBounds reads as no finger.
void RollTracker_LanaSW::CalcCenter(const Img8Bit& frame, const RECT& rect, double* cx, double* cy) const {
  const int32_t step =
      std::max(1, state == ROLL_STATE_WAITING ? params.centerRowStepWaiting : params.centerRowStepRolling);
  const int32_t x0 = std::max(0, rect.left), x1 = std::min(frame.GetWidth(), rect.right);
  const int32_t y1 = std::min(rect.bottom, frame.GetHeight() - 1);
  int32_t total = 0, sumX = 0, sumY = 0;
  for (int32_t y = std::max(0, rect.top); y <= y1; y += step) {
    int32_t n = 0, sx = 0;
    for (int32_t x = x0; x < x1; ++x)
      if (_IsDark(frame, x, y)) {
        ++n;
        sx += x;
      }
    if (n > params.centerMinCount && n < params.centerMaxCount) {
      total += n;
      sumX += sx;
      sumY += n * y;
    }
  }
  *cx = total ? double(sumX) / total : 0.0;
  *cy = total ? double(sumY) / total : 0.0;
}

void RollTracker_LanaSW::FindBoundsHorz(RECT& b, const Img8Bit& frame, double x) const {
  const int32_t w = frame.GetWidth(), h = frame.GetHeight();
  int32_t xc = int32_t(std::floor(x)), leftLimit = 0, rightLimit = w - 1;
  if (rollDirection == ROLL_DIR_INCREASING) {
    leftLimit = b.left;
  } else if (rollDirection == ROLL_DIR_DECREASING) {
    xc = int32_t(std::ceil(x));
    rightLimit = b.right;
  }
  const int32_t rowStep = std::max(1, params.edgeRowStep), colStep = std::max(1, params.edgeColStep);
  const int32_t y0 = std::max(0, b.top), y1 = std::min(b.bottom, h - 1);
  auto holds = [&](int32_t c) {
    if (c < 0 || c >= w) return false;
    for (int32_t y = y0; y <= y1; y += rowStep)
      if (_IsDark(frame, c, y)) return true;
    return false;
  };
  // Starts one step right of the centre and walks left while columns hold a dark pixel. With
  // centre 100, step 4 and dark columns 80 to 120, it stops at 76 and left is 80. If both starting
  // columns are empty, left is 108 and right 92, an empty box.
  int32_t c = xc + colStep;
  while (c > leftLimit && holds(c)) c -= colStep;
  const int32_t left = c + colStep;
  c = xc - colStep;
  while (c < rightLimit && holds(c)) c += colStep;
  b.left = left;
  b.right = c - colStep;
}

int32_t RollTracker_LanaSW::_FindBounds(Img8Bit* frame, const RECT* roi, bool vertical) {
  // Taken before bounds is overwritten, since the previous box limits the search for the trailing
  // edge.
  window = firstFrame ? RECT{0, 0, frame->GetWidth() - 1, frame->GetHeight() - 1} : bounds;
  firstFrame = false;
  bounds = *roi;
  FindBoundsVert(bounds, *frame);
  // CalcCenter includes the bottom row, hence the bottom - 1.
  const RECT centre = vertical ? RECT{roi->left, roi->top, roi->right, roi->bottom - 1}
                               : RECT{roi->left, bounds.top, roi->right, bounds.bottom};
  double cx = 0.0, cy = 0.0;
  CalcCenter(*frame, centre, &cx, &cy);
  position = vertical ? cy : cx;
  if (position == 0.0) {
    bounds = RECT{0, 0, 0, 0};
  } else {
    bounds.left = window.left;
    bounds.right = window.right;
    FindBoundsHorz(bounds, *frame, cx);
  }
  return 0;
}

int32_t RollTracker_LanaSW_Horz::FindBounds(Img8Bit* frame, const RECT* roi, double) {
  return _FindBounds(frame, roi, false);
}

int32_t RollTracker_LanaSW_Vert::FindBounds(Img8Bit* frame, const RECT* roi, double) {
  return _FindBounds(frame, roi, true);
}
