#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/scene_generator.h"

namespace sim {
namespace scene {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRidgePeriodMm = 0.46;
constexpr size_t kWaveSteps = 256;
// Rows over which the loop's lean turns from one side of the core to the other.
constexpr double kLoopTurnMm = 2.0;

}  // namespace

bool ParseKind(const std::string& name, Kind* kind) {
  static const struct {
    const char* name;
    Kind kind;
  } kNames[] = {{"empty", Kind::kEmpty},
                {"finger", Kind::kStillFinger},
                {"roll", Kind::kRollingFinger},
                {"hand", Kind::kHand},
                {"target", Kind::kTarget}};
  for (const auto& n : kNames)
    if (name == n.name) {
      *kind = n.kind;
      return true;
    }
  return false;
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kEmpty:
      return "empty";
    case Kind::kStillFinger:
      return "finger";
    case Kind::kRollingFinger:
      return "roll";
    case Kind::kHand:
      return "hand";
    case Kind::kTarget:
      return "target";
  }
  return "empty";
}

SceneGenerator::SceneGenerator(Kind kind, uint32_t ppi) : kind_(kind), ppi_(ppi ? ppi : 500) {
  wave_.resize(kWaveSteps);
  padWave_.resize(kWaveSteps);
  for (size_t i = 0; i < kWaveSteps; ++i) {
    const double c = std::cos(2.0 * kPi * double(i) / double(kWaveSteps));
    wave_[i] = static_cast<uint8_t>(115.0 + 70.0 * c);
    // On a pad the ridges show darker and with less contrast.
    padWave_[i] = static_cast<uint8_t>(85.0 + 60.0 * c);
  }
}

double SceneGenerator::RidgePeriod() const {
  return kRidgePeriodMm * ppi_ / 25.4;
}

SceneGenerator::RidgeRow SceneGenerator::RowOfRidges(double dy) const {
  // A loop: ridges curve round the core and flatten towards the tip. The rings lean to one side
  // above the core and to the other below it; the lean turns over a few ridges, since a sudden
  // turn would put the rows on either side of the core out of phase, a seam across the finger.
  const double y = dy * 1.3;
  const double turn = std::tanh(y / (kLoopTurnMm * ppi_ / 25.4));
  return RidgeRow{y * y, 0.15 * (0.35 - 0.65 * turn)};
}

uint8_t SceneGenerator::Ridge(const RidgeRow& row, double dx) const {
  const double r = std::sqrt(dx * dx + row.ySquared) + row.lean * dx;
  const double phase = r / RidgePeriod();
  const double frac = phase - std::floor(phase);
  const std::vector<uint8_t>& wave = surface_ == Surface::kPad ? padWave_ : wave_;
  return wave[static_cast<size_t>(frac * kWaveSteps) % kWaveSteps];
}

void SceneGenerator::Layout(uint32_t fullWidth, uint32_t fullHeight, uint32_t frameNumber,
                            std::vector<Ellipse>* out) const {
  out->clear();
  if (lifted_ || kind_ == Kind::kEmpty) return;
  const double mm = ppi_ / 25.4;
  const double w = fullWidth, h = fullHeight;
  auto add = [&](double cx, double cy, double rx, double ry) {
    // A scene larger than the frame shrinks to it, so that every model shows the whole object.
    const double fit = std::min(1.0, std::min(0.45 * w / rx, 0.45 * h / ry));
    // The core sits a little below the middle of the contact area; the pattern moves with it.
    out->push_back({cx + displacement_, cy, rx * fit, ry * fit, cx + displacement_, cy + 0.1 * ry * fit});
  };
  switch (kind_) {
    case Kind::kStillFinger:
      add(w / 2, h * restingFingerY_, 8 * mm, 12 * mm);
      break;
    case Kind::kRollingFinger: {
      if (hasPlan_) {
        Ellipse e{};
        if (PlanLayout(w, h, frameNumber, &e)) out->push_back(e);
        break;
      }
      // The contact area walks across and back over 40 frames.
      const double s = std::sin(2.0 * kPi * (frameNumber % 40) / 40.0);
      add(w / 2 + s * 0.2 * w, h / 2, 6 * mm, 12 * mm);
      break;
    }
    case Kind::kHand: {
      const double spacing = std::min(18 * mm, w / 4.5);
      for (int i = 0; i < 4; ++i)
        add(w / 2 + (i - 1.5) * spacing, h * (i == 0 || i == 3 ? 0.55 : 0.45),
            std::min(7 * mm, spacing * 0.4), 11 * mm);
      break;
    }
    case Kind::kEmpty:
    case Kind::kTarget:
      break;
  }
}

bool SceneGenerator::PlanLayout(double w, double h, uint32_t frameNumber, Ellipse* e) const {
  const RollPlan& p = plan_;
  const uint32_t count = std::max<uint32_t>(1, p.FrameCount());
  const uint32_t f = frameNumber % count;
  if (liftFrom_ != UINT32_MAX && frameNumber >= liftFrom_ && frameNumber / count == liftFrom_ / count)
    return false;
  const double mm = ppi_ / 25.4;
  const double along = p.vertical ? h : w, across = p.vertical ? w : h;
  // A narrow contact strip along the finger: 12 mm x 22 mm, shrunk to fit small frames.
  double ra = 6 * mm, rc = 11 * mm;
  const double fit = std::min(1.0, std::min(0.2 * along / ra, 0.42 * across / rc));
  ra *= fit;
  rc *= fit;
  const double span = (p.endX - p.startX) * along;
  const double step = p.rollFrames > 1 ? span / (p.rollFrames - 1) : 0.0;
  double pos = p.startX * along, slip = 0.0, progress = 0.0;
  if (f >= p.restFrames) {
    const uint32_t k = std::min(f - p.restFrames, p.rollFrames ? p.rollFrames - 1 : 0);
    pos += step * k;
    slip = p.slipPx * k;
    progress = p.rollFrames > 1 ? double(k) / (p.rollFrames - 1) : 0.0;
  }
  if (f >= p.restFrames + p.rollFrames) {
    if (p.end == RollPlan::End::kLift) return false;
    // Rolling back at the rolling speed.
    pos -= step * (f - p.restFrames - p.rollFrames + 1);
  }
  const double cut = p.liftTopPx * std::sin(kPi * progress);
  // Without slip the ridges stay where they touch the platen: the core does not move with the roll.
  if (p.vertical)
    *e = Ellipse{across / 2, pos, rc, ra, w / 2 + slip, h * 0.55, 0.0};
  else
    *e = Ellipse{pos + displacement_, across / 2, ra, rc, w / 2 + slip + displacement_, h * 0.55, cut};
  return true;
}

void SceneGenerator::Render(uint8_t* out, uint32_t width, uint32_t height, uint32_t infoWidth,
                            uint32_t frameNumber, const Sampling& s) {
  const uint32_t content = width > infoWidth ? width - infoWidth : 0;
  const int32_t stepX = std::max(1, s.stepX), stepY = std::max(1, s.stepY);
  const uint32_t fullWidth = content * uint32_t(stepX);
  const uint32_t fullHeight = height * uint32_t(stepY);
  std::vector<Ellipse> objects;
  Layout(fullWidth, fullHeight, frameNumber, &objects);
  for (uint32_t i = 0; i < height; ++i) {
    uint8_t* row = out + size_t(i) * width;
    std::memset(row, surface_ == Surface::kPad ? kPadBackground : kBackground, content);
    std::memset(row + content, 0, width - content);
    const double fy = double(s.posY) + double(i) * stepY;
    for (const Ellipse& e : objects) {
      const double t = (fy - e.cy) / e.ry;
      if (t <= -1.0 || t >= 1.0 || fy < e.cy - e.ry + e.cutTop) continue;
      const double half = e.rx * std::sqrt(1.0 - t * t);
      const double x0 = std::max(0.0, e.cx - half), x1 = std::min(double(fullWidth), e.cx + half);
      // Sub-frame columns j whose full position posX + j*stepX lies in [x0, x1).
      const int64_t j0 = std::max<int64_t>(0, int64_t(std::ceil((x0 - s.posX) / stepX)));
      const int64_t j1 = std::min<int64_t>(content, int64_t(std::ceil((x1 - s.posX) / stepX)));
      const RidgeRow ridges = RowOfRidges(fy - e.coreY);
      for (int64_t j = j0; j < j1; ++j) row[j] = Ridge(ridges, double(s.posX + j * stepX) - e.coreX);
    }
  }
}

RollPlan ScannerRollPlan() {
  RollPlan p;
  p.restFrames = 25;
  p.rollFrames = 120;
  p.endFrames = 25;
  p.frameInterval = 0.02;
  return p;
}

}  // namespace scene
}  // namespace sim
