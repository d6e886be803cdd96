// The camera-mode tables of the models, after the capture modes their channel configurations use:
// raw frames of the sensor, finger windows and roll sections, previews binned down, and the 500 ppi
// frames a micro-scan interlaces into 1000 ppi.
#include "sim/camera_modes.h"

#include <algorithm>

#include "../models/model_tables.h"

namespace sim {
namespace {

CameraMode mode(uint32_t cam, uint32_t width, uint32_t height, uint32_t frameTime, uint32_t ppi,
                uint32_t maxWidth, uint32_t maxHeight, int32_t x = 0, int32_t y = 0) {
  CameraMode m;
  m.camMode = cam;
  m.width = width;
  m.height = height;
  m.offsX = x;
  m.offsY = y;
  m.frameTime = frameTime;
  m.ppi = ppi;
  m.maxWidth = maxWidth;
  m.maxHeight = maxHeight;
  m.features = (cam & 0xFF) << 16;
  return m;
}

// The fingerprint camera and the palm camera of one scanner. The finger camera's raw mode reads
// the sensor and its roll mode a section of it; in its flat mode the firmware has corrected defect
// pixels and geometry already, so the frame holds the 1600 x 1500 pixels of the 1000 ppi object.
// The palm camera gives raw 500 ppi frames (interlaced into 1000 ppi by a micro-scan) and the
// 166 ppi preview.
CameraModel ka1ka2() {
  CameraModel c;
  c.infoWidth = 16;
  c.modes = {mode(0x80, 2080, 2048, 40, 1220, 2064, 2048), mode(0x82, 1616, 1500, 40, 1000, 2064, 2048),
             mode(0x84, 1040, 1024, 20, 1220, 2064, 2048, 512, 512),
             mode(0x00, 4560, 3024, 100, 500, 4544, 3024), mode(0x02, 1164, 756, 25, 166, 1148, 756)};
  c.modes[3].scans = c.modes[4].scans = true;
  return c;
}

// Raw modes (0x81 and its 250 ppi preview 0x83) read the 4112 x 3024 sensor; in the others the
// firmware has scaled the rows already: 3200 x 3000 at 1000 ppi, 800 x 750 at 250 ppi, and the
// 1600 x 1500 finger window of the flat and roll modes (at the window's place on the sensor).
CameraModel ka3() {
  CameraModel c;
  c.infoWidth = 16;
  const uint32_t w = 4112, h = 3024;
  c.modes = {
      mode(0x80, 3216, 3000, 100, 1000, w, h),           mode(0x81, w + 16, h, 100, 1000, w, h),
      mode(0x82, 816, 750, 25, 250, 1028, 756),          mode(0x83, 1056, 756, 25, 250, 1040, 756),
      mode(0x88, 1616, 1500, 40, 1000, w, h, 1248, 762), mode(0x8B, 1616, 1500, 25, 1000, w, h, 1248, 762)};
  return c;
}

// The firmware maps the 3008 x 2210 sensor onto the 1600 x 1500 object image in every mode but
// the raw one.
CameraModel r5b() {
  CameraModel c;
  c.infoWidth = 8;
  c.modes = {mode(0x80, 1608, 1500, 60, 500, 1600, 1500), mode(0x81, 3016, 2210, 60, 500, 3008, 2210),
             mode(0x84, 1608, 1500, 25, 500, 1600, 1500)};
  return c;
}

// The 4536 x 3024 sensor onto the 2496 x 2560 object image, but in the raw mode. Frames this
// large come at the pace the simulator keeps up with.
CameraModel r5a() {
  CameraModel c;
  c.infoWidth = 8;
  c.modes = {mode(0x81, 4544, 3024, 600, 500, 4536, 3024), mode(0x85, 2504, 2560, 250, 500, 2496, 2560),
             mode(0x84, 2504, 2560, 250, 500, 2496, 2560)};
  return c;
}

// No line analyzer: the rows carry the transport's marks only. The roll mode is a window of the
// sensor whose first pixel is (750, 1105), down to the last row: the 800 x 750 object window of
// the roll falls inside its 1500 x 1103 pixels. The whole sensor runs at 10 frames a second: the
// host waits five frame times for a frame's end, and the first frame of a scene takes a while to
// render. On the whole sensor a flat finger rests in the lower part, where the flat finger's
// object window lies.
CameraModel halvik() {
  CameraModel c;
  c.modes = {mode(0x81, 3008, 2208, 100, 500, 3008, 2208),
             mode(0x85, 1508, 1103, 20, 500, 3008, 2208, 750, 1105)};
  c.modes[0].restingFingerY = 0.8;
  return c;
}

// The HALVIK's sensor behind the MOSKEL's platen, with a raw preview binned 2 x 2.
CameraModel moskel() {
  CameraModel c = halvik();
  c.modes.push_back(mode(0x83, 1504, 1104, 25, 250, 1504, 1104));
  return c;
}

CameraModel q4() {
  CameraModel c;
  c.modes = {mode(0x80, 1280, 1024, 33, 500, 1280, 1024)};
  return c;
}

// Window-clipping models: their modes are not tabled, the info line carries the BIV tags.
CameraModel biv() {
  CameraModel c;
  c.infoWidth = 16;
  c.biv = true;
  return c;
}

}  // namespace

CameraMode MakeCameraMode(uint32_t cam, uint32_t width, uint32_t height, uint32_t frameTime, uint32_t ppi,
                          uint32_t maxWidth, uint32_t maxHeight, int32_t x, int32_t y) {
  return mode(cam, width, height, frameTime, ppi, maxWidth, maxHeight, x, y);
}

const CameraModel& CameraModelOf(const Model& model) {
  static const CameraModel kNone;
  static const struct {
    const char* name;
    CameraModel camera;
  } kModels[] = {
      {"ORVAR7A", ka1ka2()},
      {"ORVAR7A_V86", ka1ka2()},
      {"ORVAR7B", ka3()},
      {"ORVAR7B_V91", ka3()},
      {"ORVAR5B", r5b()},
      {"ORVAR5B_V96", r5b()},
      {"ORVAHALVIK_USB", r5b()},
      {"ORVAHALVIK_C", r5b()},
      {"ORVAR5A", r5a()},
      {"ORVAHALVIK_A", halvik()},
      {"ORVAHALVIK_B", halvik()},
      {"ORVAHALVIK_D", halvik()},
      {"ORVAMOSKEL", halvik()},
      {"MOSKEL", moskel()},
      {"QUORL_Q4", q4()},
      {"QUORL_Q4B", q4()},
      {"QUORL_Q4C", q4()},
      {"MOSKEL_ID", biv()},
      {"ORVAR7C", R7CCamera()},
      {"ORVAR7C_V1", R7CCamera()},
      {"ORVAR7C_V2", R7CCamera()},
      {"ORVAR7", R7CCamera()},
      {"HALVIK_12", SingleFingerCamera(3840, 2492)},
      {"HALVIK_OEM", SingleFingerCamera(3840, 2492)},
      {"HALVIK_2", SingleFingerCamera(3840, 2492)},
      {"HALVIK_3", SingleFingerCamera(3840, 2492)},
      {"MOSKEL_ID_V2", SingleFingerCamera(2592, 1944)},
  };
  for (const auto& m : kModels)
    if (model.name == m.name) return m.camera;
  return kNone;
}

uint64_t LargestFrameSize(const Model& model) {
  const CameraModel& camera = CameraModelOf(model);
  uint64_t largest = model.geometry.FrameSize();
  for (const CameraMode& m : camera.modes)
    largest = std::max(
        {largest, uint64_t(m.width) * m.height, (uint64_t(m.maxWidth) + camera.infoWidth) * m.maxHeight});
  return largest;
}

bool FindCameraMode(const Model& model, uint32_t camMode, CameraMode* out) {
  const CameraModel& camera = CameraModelOf(model);
  if (camera.modes.empty()) {
    const Geometry& g = model.geometry;
    *out = mode(camMode, g.width, g.height, g.frameTime, 500, g.width - camera.infoWidth, g.height, g.offsX,
                g.offsY);
    out->features = g.camFeatures;
    return true;
  }
  for (const CameraMode& m : camera.modes)
    if (m.camMode == camMode) {
      *out = m;
      return true;
    }
  return false;
}

Geometry GeometryOfMode(const Geometry& base, const CameraMode& mode) {
  Geometry g = base;
  g.width = mode.width;
  g.height = mode.height;
  g.offsX = mode.offsX;
  g.offsY = mode.offsY;
  g.frameTime = mode.frameTime;
  g.camFeatures = mode.features;
  return g;
}

void StartCamera(const Model& model, CameraState& camera) {
  const Geometry& g = model.geometry;
  camera = CameraState();
  camera.mode = mode((g.camFeatures >> 16) & 0xFF, g.width, g.height, g.frameTime, 500,
                     g.width - CameraModelOf(model).infoWidth, g.height, g.offsX, g.offsY);
  camera.mode.features = g.camFeatures;
}

CameraMode WindowedMode(const CameraState& camera, const Model& model, const CameraMode& m) {
  auto it = camera.windows.find(m.camMode);
  if (it == camera.windows.end()) return m;
  CameraMode w = m;
  w.width = it->second.width + CameraModelOf(model).infoWidth;
  w.height = it->second.height;
  w.offsX = it->second.x;
  w.offsY = it->second.y;
  return w;
}

}  // namespace sim
