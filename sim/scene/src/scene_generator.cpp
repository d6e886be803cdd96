#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/scene_generator.h"

namespace sim {
namespace scene {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRidgePeriodMm = 0.46;

}  // namespace

bool ParseKind(const std::string& name, Kind* kind) {
  static const struct {
    const char* name;
    Kind kind;
  } kNames[] = {{"empty", Kind::kEmpty},
                {"finger", Kind::kStillFinger},
                {"roll", Kind::kRollingFinger},
                {"hand", Kind::kHand}};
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
  }
  return "empty";
}

SceneGenerator::SceneGenerator(Kind kind, uint32_t ppi) : kind_(kind), ppi_(ppi ? ppi : 500) {}

double SceneGenerator::RidgePeriod() const {
  return kRidgePeriodMm * ppi_ / 25.4;
}

void SceneGenerator::BuildTexture(uint32_t fullWidth, uint32_t fullHeight) {
  if (texWidth_ == fullWidth && texHeight_ == fullHeight && texSurface_ == surface_) return;
  texWidth_ = fullWidth;
  texHeight_ = fullHeight;
  texSurface_ = surface_;
  texture_.resize(size_t(fullWidth) * fullHeight);
  // A loop around a core below the middle: ridges curve round it and flatten towards the tip.
  const double period = RidgePeriod();
  const double cx = fullWidth / 2.0, cy = fullHeight * 0.55;
  for (uint32_t y = 0; y < fullHeight; ++y) {
    uint8_t* row = texture_.data() + size_t(y) * fullWidth;
    const double dy = (double(y) - cy) * 1.3;
    for (uint32_t x = 0; x < fullWidth; ++x) {
      const double dx = double(x) - cx;
      const double r = std::sqrt(dx * dx + dy * dy) + 0.15 * dx * (dy < 0 ? 1.0 : -0.3);
      // On a pad the ridges show darker and with less contrast.
      row[x] = surface_ == Surface::kPad
                   ? static_cast<uint8_t>(85.0 + 60.0 * std::cos(2.0 * kPi * r / period))
                   : static_cast<uint8_t>(115.0 + 70.0 * std::cos(2.0 * kPi * r / period));
    }
  }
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
    out->push_back({cx + displacement_, cy, rx * fit, ry * fit, cx + displacement_ - w / 2, 0.0});
  };
  switch (kind_) {
    case Kind::kStillFinger:
      add(w / 2, h / 2, 8 * mm, 12 * mm);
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
  if (p.vertical)
    *e = Ellipse{across / 2, pos, rc, ra, slip, 0.0};
  else
    *e = Ellipse{pos + displacement_, across / 2, ra, rc, slip + displacement_, cut};
  return true;
}

void SceneGenerator::Render(uint8_t* out, uint32_t width, uint32_t height, uint32_t infoWidth,
                            uint32_t frameNumber, const Sampling& s) {
  const uint32_t content = width > infoWidth ? width - infoWidth : 0;
  const uint32_t fullWidth = content * uint32_t(std::max(1, s.stepX));
  const uint32_t fullHeight = height * uint32_t(std::max(1, s.stepY));
  std::vector<Ellipse> objects;
  Layout(fullWidth, fullHeight, frameNumber, &objects);
  if (!objects.empty()) BuildTexture(fullWidth, fullHeight);
  for (uint32_t i = 0; i < height; ++i) {
    uint8_t* row = out + size_t(i) * width;
    std::memset(row, surface_ == Surface::kPad ? kPadBackground : kBackground, content);
    std::memset(row + content, 0, width - content);
    const double fy = double(s.posY) + double(i) * s.stepY;
    for (const Ellipse& e : objects) {
      const double t = (fy - e.cy) / e.ry;
      if (t <= -1.0 || t >= 1.0 || fy < e.cy - e.ry + e.cutTop) continue;
      const double half = e.rx * std::sqrt(1.0 - t * t);
      const double x0 = std::max(0.0, e.cx - half), x1 = std::min(double(fullWidth), e.cx + half);
      // Sub-frame columns j whose full position posX + j*stepX lies in [x0, x1).
      const int64_t j0 = std::max<int64_t>(0, int64_t(std::ceil((x0 - s.posX) / s.stepX)));
      const int64_t j1 = std::min<int64_t>(content, int64_t(std::ceil((x1 - s.posX) / s.stepX)));
      // The pattern moves with the object.
      const int64_t ty = std::min<int64_t>(int64_t(fy), fullHeight - 1);
      const uint8_t* tex = texture_.data() + size_t(ty) * fullWidth;
      const int64_t shift = int64_t(e.texShiftX);
      for (int64_t j = j0; j < j1; ++j) {
        int64_t tx = (s.posX + j * s.stepX - shift) % int64_t(fullWidth);
        if (tx < 0) tx += fullWidth;
        row[j] = tex[tx];
      }
    }
  }
}

}  // namespace scene
}  // namespace sim
