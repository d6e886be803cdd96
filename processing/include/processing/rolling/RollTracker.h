#pragma once
// Roll trackers: follow the finger from frame to frame (bounding rectangle and centre along the
// roll axis), decide when the roll starts and ends, and measure the rolled distance and width.
#include <cstdint>
#include <ostream>

#include "image/Img8Bit.h"
#include "image/ImgProps.h"
#include "image/win_types.h"

// Pixel values are for 500 ppi frames; the roll methods scale them for 1000 ppi.
struct RollTrackerParams {
  double minStartMove = 0.3;
  double rollEndBackMove = -5.0;
  bool restrictStartPos = true;
  double startAreaLeft = 0.5;
  double startAreaRight = 0.5;
  double noFingerTimeout = -1.0;  // -1.0: off
  uint8_t objectThreshold = 192;  // darker pixels belong to the finger
  int32_t centerMinCount = 8;
  int32_t centerMaxCount = 500;
  int32_t rowMinCount = 10;
  int32_t minRowRun = 6;
  int32_t edgeColStep = 1;
  int32_t edgeRowStep = 8;
  int32_t centerRowStepWaiting = 16;
  int32_t centerRowStepRolling = 8;
};

enum RollTrackerState : int32_t { ROLL_STATE_WAITING = 0, ROLL_STATE_ROLLING = 1, ROLL_STATE_ENDED = 2 };
// Directions of trackers and merges: 0 towards larger coordinates, 1 towards smaller, 2 not fixed.
enum RollAxisDirection : int32_t { ROLL_DIR_INCREASING = 0, ROLL_DIR_DECREASING = 1, ROLL_DIR_NONE = 2 };

class IRollTracker {
 public:
  virtual ~IRollTracker() = default;
  virtual int32_t GetType() const = 0;  // 0 horizontal, 1 vertical
  virtual int32_t Init(int32_t rollDirection) = 0;
  virtual int32_t AnalyzeFrame(Img8Bit* frame, const RECT* roi, double time) = 0;
  virtual double GetPosition() const = 0;
  virtual RECT GetBounds() const = 0;
  virtual int32_t GetRollDirection() const = 0;
  virtual int32_t GetState() const = 0;
};

class RollTracker : public IRollTracker {
 public:
  RollTracker(int32_t kind, const RollTrackerParams& params);

  int32_t GetType() const override { return kind; }
  int32_t Init(int32_t rollDirection) override;
  int32_t AnalyzeFrame(Img8Bit* frame, const RECT* roi, double time) override;
  double GetPosition() const override { return position; }
  RECT GetBounds() const override { return bounds; }
  int32_t GetRollDirection() const override { return rollDirection; }
  int32_t GetState() const override { return state; }

  virtual void UpdateMetaInfo(ImgProps& out, const int32_t resolution[2]);
  virtual void GetFinalMetaInfo(ImgProps& out, const int32_t resolution[2]);
  virtual int32_t FindBounds(Img8Bit* frame, const RECT* roi, double time) = 0;

  // Header "'rdist';'rwidth';" without properties, else the values present.
  static void WriteCsv(std::ostream& s, const ImgProps* properties);

 protected:
  bool _DetectRollStart(double x, double leftLimit, double rightLimit);
  bool _DetectRollEnd(double x);

  int32_t kind;
  double minStartMove, rollEndBackMove;
  bool restrictStartPos;
  double startAreaLeft, startAreaRight, noFingerTimeout;
  int32_t rollDirection = ROLL_DIR_NONE;
  int32_t state = ROLL_STATE_WAITING;
  double lastPosition = -1.0;
  double backMove = 0.0;
  RECT prevBounds{0, 0, 0, 0};
  double position = 0.0;
  double startPosition = 0.0;
  double rollDistance = 0.0;
  int32_t startEdge = -1;
  int32_t rollWidth = 0;
  RECT bounds{0, 0, 0, 0};
};

// Image analysis on dark pixels, shared by both axes.
class RollTracker_LanaSW : public RollTracker {
 public:
  RollTracker_LanaSW(int32_t kind, const RollTrackerParams& params);
  int32_t Init(int32_t rollDirection) override;

 protected:
  bool _IsDark(const Img8Bit& frame, int32_t x, int32_t y) const;
  void FindBoundsVert(RECT& rect, const Img8Bit& frame) const;
  void CalcCenter(const Img8Bit& frame, const RECT& rect, double* cx, double* cy) const;
  void FindBoundsHorz(RECT& b, const Img8Bit& frame, double x) const;
  // Steps shared by both axes: window, vertical range, centre (over centreRect), horizontal edges.
  int32_t _FindBounds(Img8Bit* frame, const RECT* roi, bool vertical);

  RollTrackerParams params;
  RECT window{0, 0, 0, 0};
  bool firstFrame = true;
};

class RollTracker_LanaSW_Horz : public RollTracker_LanaSW {
 public:
  explicit RollTracker_LanaSW_Horz(const RollTrackerParams& params) : RollTracker_LanaSW(0, params) {}
  int32_t FindBounds(Img8Bit* frame, const RECT* roi, double time) override;
};

class RollTracker_LanaSW_Vert : public RollTracker_LanaSW {
 public:
  explicit RollTracker_LanaSW_Vert(const RollTrackerParams& params) : RollTracker_LanaSW(1, params) {}
  int32_t FindBounds(Img8Bit* frame, const RECT* roi, double time) override;
};
