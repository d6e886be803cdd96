#pragma once
// The least-error roll merge: each new frame is cut into the result along the top-to-bottom seam
// where it agrees best with the previous frame, the finger's slide along the seam is measured by
// block matching and compensated in the cross-fade, and the slide is reported as statistics.
#include <cstdint>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "image/Img16Bit.h"
#include "image/Img8Bit.h"
#include "image/ImgProps.h"
#include "image/win_types.h"

// Pixel values are for 500 ppi frames; the 1000 ppi roll methods scale them.
struct RollMergeLeastErrorParams {
  uint8_t objectThreshold = 192;
  int32_t minObjectWidth = 20;
  int32_t maxObjectWidth = 600;
  int32_t minObjectHeight = 20;
  int32_t minEdgeRun = 4;
  int32_t contourColStep = 1;
  int32_t contourRowStep = 1;
  int32_t errorHalfWidth = 4;
  int32_t errorHalfHeight = 4;
  int32_t errorRowStep = 1;
  int32_t errorShift = 2;
  int32_t seamStepPenalty = 10;
  int32_t contourSmoothHalf = 10;
  int32_t blendHalfWidth = 4;
  int32_t shiftMarginRows = 15;
  int32_t shiftSampleStep = 2;
  int32_t shiftSmoothHalf = 2;
  int32_t matchShift = 2;
  int32_t matchStepX = 1, matchStepY = 1;
  int32_t trackBlockHalfX = 8, trackBlockHalfY = 3;
  int32_t trackSearchRangeX = 4, trackSearchRangeY = 2;
  int32_t fullBlockHalfX = 10, fullBlockHalfY = 4;
  int32_t fullSearchRangeX = 9, fullSearchRangeY = 2;
  double minMatchQuality = 0.49;
  int32_t localShiftSize = 80;
  uint64_t liftWindow = 5;
  double minMovePerFrame = 1.0;
  uint64_t speedWindow = 3;
  double maxSpeed = 70.0;
};

class RollMerge_LeastError {
 public:
  using Params = RollMergeLeastErrorParams;
  struct Shift {
    int32_t dx = 0, dy = 0;
  };
  struct ContourRow {
    int32_t left = -1, right = -2;  // (-1, -2): empty
  };
  struct MatchResult {
    Shift shift;
    double quality = -1.0;
  };

  RollMerge_LeastError(Img8Bit* result, const Params& params);
  virtual ~RollMerge_LeastError();

  virtual int32_t MergeImg(Img8Bit* frame, const RECT* bounds, double position, double time);
  virtual void UpdateMetaInfo(ImgProps& out, const int32_t resolution[2]);
  virtual void GetFinalMetaInfo(ImgProps& out, const int32_t resolution[2]);

  bool SetMergeDirection(int32_t d);
  // Header "'lift';'gf';'gr';'gv';'lf';'lr';'lv';" without properties, else the values present.
  static void WriteCsv(std::ostream& s, const ImgProps* properties);

  // The lift of the finger's top over the merged frames' tops (in merge order), pixels; -1 when
  // it cannot be measured.
  static int32_t MeasureLift(const std::vector<std::pair<int32_t, int32_t>>& topBottom);

  // Pieces of a merge, open to the tests.
  const std::vector<int32_t>& GetPath() const { return path; }
  const std::vector<Shift>& GetShifts() const { return shifts; }
  const std::vector<ContourRow>& GetContour() const { return contour; }
  MatchResult BlockMatch(const Img8Bit& prev, const Img8Bit& cur, int32_t x, int32_t y, Shift e, int32_t bx,
                         int32_t by, int32_t sx, int32_t sy) const;
  int32_t SmoothContour(const RECT& work);
  int32_t MinErrorPath(const RECT& pathRect);
  void BlendAlongPath(const Img8Bit& frame);
  void AnalyzeShifts(const RECT& shiftRect, const Img8Bit& frame, double global[2], double localMin[2],
                     double localMax[2]);
  void SmoothShifts();
  // Tests set the pieces a step works on.
  std::vector<ContourRow>& Contour() { return contour; }
  std::vector<int32_t>& Path() { return path; }
  std::vector<Shift>& Shifts() { return shifts; }
  Img16Bit& ErrorImage() { return errorImage; }
  Img8Bit& PrevFrame() { return prevFrame; }

 protected:
  int32_t _Reject(int32_t result, const RECT& b);
  void _FindContour(const RECT& work, const Img8Bit& L, const Img8Bit& R);
  void _RestrictContour(const RECT& work);
  void _ComputeErrorImage(const RECT& work, const Img8Bit& frame);
  bool _Fits(int32_t r, Shift est, bool top, bool bottom) const;
  void _EstimateShifts(const RECT& shiftRect, const Img8Bit& frame);
  void _WriteShiftProperties(ImgProps& out, const int32_t resolution[2]) const;

  Params p;
  Img8Bit* result;
  bool firstFrame = true;
  bool firstSeam = true;
  int32_t frameNumber = 0;
  int32_t mergeDirection = 0;
  Img8Bit prevFrame;
  RECT prevBounds;
  RECT totalBounds;
  Img16Bit errorImage;
  Img16Bit workImage;
  std::vector<uint32_t> costA, costB;
  std::vector<ContourRow> contour;
  std::vector<int32_t> path;
  std::vector<Shift> shifts;
  std::vector<std::pair<int32_t, int32_t>> mergedTopBottom;
  double localMinX = 0, localMinY = 0, localMaxX = 0, localMaxY = 0;
  double globalMinX = 0, globalMinY = 0, globalMaxX = 0, globalMaxY = 0;
  std::vector<double> speedCentres, moveCentres;
  double maxDropDuration = 0.0;
  double lastMoveTime = 0.0;
  int32_t width = 0, height = 0;
};
