#include "sim/frame_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sim {
namespace {

// The actuator value of grid position 0 in the factory's scan table.
constexpr int32_t kActuatorOrigin = 0x200;

}  // namespace

uint32_t ReservedTail(const FrameRequest& request) {
  return std::max<uint32_t>(request.infoWidth, 8);
}

scene::Sampling SamplingOfScanWord(uint32_t word, int32_t stepX, int32_t stepY, int32_t unitsPerPixel) {
  const int32_t xValue = static_cast<int32_t>((word >> 16) & 0xFFF);
  const int32_t yValue = static_cast<int32_t>(word & 0xFFF);
  auto position = [unitsPerPixel](int32_t value, int32_t step) {
    // One whole pixel of the sub-frame is step pixels of the full image.
    return static_cast<int32_t>(std::lround(double(value - kActuatorOrigin) * step / unitsPerPixel));
  };
  scene::Sampling s;
  s.stepX = stepX;
  s.stepY = stepY;
  s.posX = position(xValue, stepX);
  s.posY = position(yValue, stepY);
  return s;
}

bool SameFrame(const FrameRequest& a, const FrameRequest& b) {
  // What Produce reads of a request: the mode's frame, place and resolution, the scene and its
  // sampling, the light path and the info line's contents.
  const CameraMode &m = a.mode, &n = b.mode;
  const OpticsRequest &o = a.optics, &p = b.optics;
  return m.camMode == n.camMode && m.width == n.width && m.height == n.height && m.offsX == n.offsX &&
         m.offsY == n.offsY && m.ppi == n.ppi && m.restingFingerY == n.restingFingerY &&
         a.infoWidth == b.infoWidth && a.biv == b.biv && a.rowMarks == b.rowMarks &&
         a.frameNumber == b.frameNumber && a.scene == b.scene && a.sampling.stepX == b.sampling.stepX &&
         a.sampling.stepY == b.sampling.stepY && a.sampling.posX == b.sampling.posX &&
         a.sampling.posY == b.sampling.posY && o.exposure == p.exposure && o.firmwareLut == p.firmwareLut &&
         o.lower == p.lower && o.upper == p.upper && o.referenceLower == p.referenceLower &&
         o.referenceUpper == p.referenceUpper && o.dirt == p.dirt && a.subFrame == b.subFrame &&
         a.scanWord == b.scanWord && a.shiftX == b.shiftX && a.shiftY == b.shiftY;
}

bool FramePipeline::Key::operator==(const Key& o) const {
  return kind == o.kind && width == o.width && height == o.height && tail == o.tail && ppi == o.ppi &&
         frame == o.frame && stepX == o.stepX && stepY == o.stepY && posX == o.posX && posY == o.posY &&
         restingFingerY == o.restingFingerY;
}

scene::SceneGenerator& FramePipeline::generator(scene::Kind kind, uint32_t ppi) {
  auto& g = generators_[{static_cast<int>(kind), ppi}];
  if (!g) g = std::make_unique<scene::SceneGenerator>(kind, ppi);
  // A scanner's rolling finger follows the scripted roll: it rests, rolls without slip, is lifted.
  if (kind == scene::Kind::kRollingFinger) g->SetRollPlan(scene::ScannerRollPlan());
  return *g;
}

void FramePipeline::renderScene(const FrameRequest& r, uint8_t* frame, uint32_t tail) {
  const uint32_t w = r.mode.width, h = r.mode.height;
  const size_t size = size_t(w) * h;
  if (r.scene == scene::Kind::kTarget) {
    // Drawn afresh each time: the actuators move it by fractions of a pixel.
    RenderCalibrationTarget(frame, w, h, w - tail, r.shiftX, r.shiftY);
    for (uint32_t y = 0; y < h; ++y) std::memset(frame + size_t(y) * w + (w - tail), 0, tail);
    return;
  }
  // A sub-frame samples the full-resolution scene: the scene's resolution is the grid's.
  const uint32_t ppi = r.mode.ppi * uint32_t(std::max(1, r.sampling.stepX));
  scene::SceneGenerator& scene = generator(r.scene, ppi);
  scene.SetRestingFingerY(r.mode.restingFingerY);
  const Key key{r.scene,
                w,
                h,
                tail,
                ppi,
                scene.Moves() ? r.frameNumber : 0,
                r.sampling.stepX,
                r.sampling.stepY,
                r.sampling.posX,
                r.sampling.posY,
                r.mode.restingFingerY};
  if (!cached_ || !(key == cachedKey_) || scene_.size() != size) {
    scene_.resize(size);
    scene.Render(scene_.data(), w, h, tail, r.frameNumber, r.sampling);
    cachedKey_ = key;
    cached_ = true;
  }
  std::memcpy(frame, scene_.data(), size);
}

void FramePipeline::Produce(const FrameRequest& r, uint8_t* frame) {
  const uint32_t w = r.mode.width, h = r.mode.height;
  const uint32_t tail = std::min(ReservedTail(r), w);
  renderScene(r, frame, tail);
  ApplyOptics(r, frame, w - tail);
  if (r.infoWidth >= 8) {
    scene::InfoLine info;
    info.sectionX = static_cast<uint16_t>(r.mode.offsX);
    info.sectionY = static_cast<uint16_t>(r.mode.offsY);
    info.imageNumber = r.frameNumber;
    info.biv = r.biv;
    // The sensor's field state cycles with the frames.
    info.bivState = static_cast<uint8_t>(1 + r.frameNumber % 3);
    info.rowNumbers = r.rowMarks;
    scene::WriteInfoLine(frame, w, h, r.infoWidth, info);
  } else if (r.rowMarks) {
    scene::WriteRowMarks(frame, w, h, r.frameNumber);
  }
}

}  // namespace sim
