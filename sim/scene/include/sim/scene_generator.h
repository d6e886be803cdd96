#pragma once
// Frames as an optical platen sees them: a bright empty surface, and fingers as dark oriented
// ridges (a loop pattern of about 0.46 mm ridge period around a core in each finger) inside
// elliptical contact areas; only the contact areas cost time to render. A micro-
// scan sub-frame samples the full-resolution scene every stepX-th column and stepY-th row from its
// grid position. The last info-width bytes of every row are left for the info line.
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {
namespace scene {

// kTarget is the calibration target, which the scanner's frame pipeline draws itself (for the
// generator it is an empty platen).
enum class Kind : uint8_t { kEmpty, kStillFinger, kRollingFinger, kHand, kTarget };

// "empty", "finger", "roll", "hand", "target".
bool ParseKind(const std::string& name, Kind* kind);
const char* KindName(Kind kind);

constexpr uint8_t kBackground = 0xF0;
// Pixels darker than this count as object in the info line's occupied width.
constexpr uint8_t kObjectThreshold = 200;

// The platen's surface: bare glass, or a silicone pad, on which the empty platen and the ridges
// show darker (a finger there is found only below a darker threshold, about 160).
enum class Surface : uint8_t { kGlass, kPad };
constexpr uint8_t kPadBackground = 0xB0;

// A scripted roll for the rolling finger: the finger rests, rolls at a constant speed from one
// side to the other, then is lifted off or rolls back. The ridges stay where they touch the
// platen (a roll without slip) unless slipPx moves them by that many pixels per rolled frame.
struct RollPlan {
  enum class End : uint8_t { kLift, kRollBack };
  uint32_t restFrames = 3;
  uint32_t rollFrames = 24;
  double startX = 0.3, endX = 0.7;  // contact centre, fractions of the roll axis
  End end = End::kLift;
  uint32_t endFrames = 3;  // lifted frames, or frames rolling back
  bool vertical = false;   // roll along y
  double slipPx = 0.0;
  double liftTopPx = 0.0;  // the finger's top edge rises off by up to this much in mid-roll
  double frameInterval = 0.04;
  uint32_t FrameCount() const { return restFrames + rollFrames + endFrames; }
};

// The roll a simulated scanner's rolling finger follows, at the sensor's pace of about 50 frames a
// second: it rests for half a second, rolls across for 2.4 s and is lifted for half a second, so
// that a host that analyses every few frames still sees each phase.
RollPlan ScannerRollPlan();

struct Sampling {
  int32_t stepX = 1, stepY = 1;  // grid of a micro-scan (1 x 1: a plain frame)
  int32_t posX = 0, posY = 0;    // position of the sub-frame inside the grid
};

class SceneGenerator {
 public:
  SceneGenerator(Kind kind, uint32_t ppi);

  Kind kind() const { return kind_; }
  uint32_t ppi() const { return ppi_; }
  // Shifts every object by dx full-resolution pixels (a finger that moves during a scan).
  void SetDisplacement(int32_t dx) { displacement_ = dx; }
  // The still finger's centre row as a fraction of the frame's height (0.5: the middle).
  void SetRestingFingerY(double fraction) { restingFingerY_ = fraction; }
  // Lifts every object off the platen while set.
  void SetLifted(bool lifted) { lifted_ = lifted; }

  void SetSurface(Surface surface) { surface_ = surface; }
  Surface surface() const { return surface_; }
  // The rolling finger follows the plan (frame numbers run through it and repeat); without a
  // plan it walks across and back over 40 frames.
  void SetRollPlan(const RollPlan& plan) {
    plan_ = plan;
    hasPlan_ = true;
  }
  // From the next frame on the finger is off the platen until the plan starts again (a lift on
  // request, in the middle of a roll).
  void RequestLift(uint32_t fromFrame) { liftFrom_ = fromFrame; }
  void ClearLift() { liftFrom_ = UINT32_MAX; }

  // Fills width x height bytes (row stride width); the last infoWidth bytes of each row stay 0.
  void Render(uint8_t* out, uint32_t width, uint32_t height, uint32_t infoWidth, uint32_t frameNumber,
              const Sampling& sampling = Sampling());

  // Ridge period in pixels at this resolution.
  double RidgePeriod() const;
  // The scene changes from frame to frame (a frame rendered once cannot be shown again).
  bool Moves() const { return kind_ == Kind::kRollingFinger; }

 private:
  struct Ellipse {
    double cx, cy, rx, ry;
    double coreX, coreY;  // where the ridge pattern's core sits on the platen
    double cutTop = 0.0;  // rows of the contact area's top that are off the platen
  };
  bool PlanLayout(double w, double h, uint32_t frameNumber, Ellipse* e) const;
  void Layout(uint32_t fullWidth, uint32_t fullHeight, uint32_t frameNumber, std::vector<Ellipse>* out) const;
  // The ridge pattern along one row at dy from a finger's core, at dx from it.
  struct RidgeRow {
    double ySquared, lean;
  };
  RidgeRow RowOfRidges(double dy) const;
  uint8_t Ridge(const RidgeRow& row, double dx) const;

  Kind kind_;
  uint32_t ppi_;
  int32_t displacement_ = 0;
  double restingFingerY_ = 0.5;
  bool lifted_ = false;
  Surface surface_ = Surface::kGlass;
  RollPlan plan_;
  bool hasPlan_ = false;
  uint32_t liftFrom_ = UINT32_MAX;
  std::vector<uint8_t> wave_, padWave_;  // one ridge period, sampled, per surface
};

// The info line of one frame (columns counted from the row's end, 16-bit values low byte first):
// w-12/w-11 section x, w-10/w-9 section y (only where the info line is 12 bytes or wider), w-8
// image number mod 16, w-7 tagged value byte and w-5 its row tag on BIV models, w-4/w-3 occupied
// width, w-2/w-1 position sum / 256. With row numbers, w-5 holds the row number mod 256 in every
// row (the transport's row mark; its low four bits are then the row tag of the first 16 rows).
struct InfoLine {
  uint16_t sectionX = 0, sectionY = 0;
  uint32_t imageNumber = 0;
  bool biv = false;
  uint8_t bivState = 0;
  bool rowNumbers = false;
};

// Writes the info line (8 bytes or more) into every row; occupied width and position sum are
// measured over the row's content (the bytes before the info line).
void WriteInfoLine(uint8_t* frame, uint32_t width, uint32_t height, uint32_t infoWidth, const InfoLine& info);
// Only the transport's marks: the image number mod 16 at w-8 and the row number mod 256 at w-5.
void WriteRowMarks(uint8_t* frame, uint32_t width, uint32_t height, uint32_t imageNumber);

}  // namespace scene
}  // namespace sim
