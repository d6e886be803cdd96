#pragma once
// How the simulated sensor makes one frame, in this order: the scene on the platen as the camera
// mode samples it (a micro-scan sub-frame at its actuator position), the optics between platen and
// sensor (the brightness the channel parts give), then the info line the camera appends to every
// row (or the transport's row marks alone on models without a line analyzer).
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "sim/camera_modes.h"
#include "sim/channel_parts.h"
#include "sim/exposure_knobs.h"
#include "sim/scene_generator.h"

namespace sim {

// The light path of one frame. A scene grey g becomes the raw level
// referenceLower + g x (referenceUpper - referenceLower) / 255 x exposure, and the firmware maps
// raw levels through its window [lower, upper] onto 0..255; at the reference (exposure 1, the
// default window) a frame shows the scene as it is. Where the host applies the LUT the frame
// carries g x exposure.
struct OpticsRequest {
  double exposure = 1.0;  // shutter / its default x illumination / 0x80 x the brightness knob
  bool firmwareLut = false;
  uint32_t lower = 0, upper = 0;
  uint32_t referenceLower = 0, referenceUpper = 0;
  bool dirt = false;
};

// What one frame is made of, taken from the scanner's state as the frame starts.
struct FrameRequest {
  CameraMode mode;           // geometry and platen resolution of the frame
  uint32_t infoWidth = 0;    // 0: the row marks only
  bool biv = false;          // tagged rows with the section position and the BIV state
  bool rowMarks = true;      // the first family's marks; the second family's rows end in zeros
  uint32_t frameNumber = 0;  // frames since the stream started
  scene::Kind scene = scene::Kind::kEmpty;
  scene::Sampling sampling;  // grid position of a micro-scan sub-frame
  OpticsRequest optics;
  // A micro-scan sub-frame: its scan-table word, and where the actuators put the image, in pixels
  // of the frame (the mis-adjustment included).
  bool subFrame = false;
  uint32_t scanWord = 0;
  double shiftX = 0.0, shiftY = 0.0;
};

class ScannerContext;

// The request for the frame that starts now, from the scanner's state: the camera mode, the
// channel parts, and the next sub-frame of a micro-scan under way. A frame starting ends the
// pending single shot and takes up its sub-frame. The scene is the caller's to fill in.
FrameRequest TakeFrameRequest(ScannerContext& scanner, uint32_t frameNumber, bool rowMarks);
// The request of the frame that starts `ahead` frames after the next one, should the state stay
// as it is: what TakeFrameRequest will give then, without taking anything up.
FrameRequest UpcomingFrameRequest(const ScannerContext& scanner, uint32_t frameNumber, bool rowMarks,
                                  size_t ahead);
// Whether Produce makes the same frame of both requests.
bool SameFrame(const FrameRequest& a, const FrameRequest& b);

// Bytes at the end of each row that the scene leaves to the info line and the marks.
uint32_t ReservedTail(const FrameRequest& request);

// The optics between the platen and the sensor, in place over the content of each row (the
// first contentWidth bytes): dirt on the platen, then the brightness model. The info line is
// measured afterwards.
void ApplyOptics(const FrameRequest& request, uint8_t* frame, uint32_t contentWidth);

// The light path of a frame of that camera mode from the parts' state and the knobs. A model
// with two shutters exposes its scanning (palm) camera with the second, the other with the first.
OpticsRequest OpticsOf(const Model& model, const CameraMode& mode, const ChannelPartsState& parts,
                       const ExposureKnobs& knobs);

// The grey a scene grey shows as after the optics (no dirt).
uint8_t ShownGrey(const OpticsRequest& optics, uint8_t sceneGrey);

// Where the actuators put the image of a scan-table word, in pixels of the sub-frame: the
// distance of its values from the factory origin 0x200 at unitsPerPixel units per pixel, each
// grid step stretched by the mis-adjustment.
void ActuatorShift(uint32_t word, const ExposureKnobs& knobs, double* x, double* y);

// The calibration target: bright marks on a darker ground, each inside the square of
// CalibrationMarkBox pixels around its centre, moved by the actuators' shift.
struct TargetMark {
  double x, y;  // centre in pixels of an unshifted frame
};
constexpr int32_t kCalibrationMarkBox = 16;  // half the side of the square a mark keeps inside
constexpr uint8_t kTargetGround = 80, kTargetPeak = 230;
std::vector<TargetMark> CalibrationTargetMarks(uint32_t contentWidth, uint32_t height);
void RenderCalibrationTarget(uint8_t* frame, uint32_t width, uint32_t height, uint32_t contentWidth,
                             double shiftX, double shiftY);

// The sub-frame of a scan-table word: the actuator values, at unitsPerPixel units per pixel,
// pick the sampling position inside the stepX x stepY grid.
scene::Sampling SamplingOfScanWord(uint32_t word, int32_t stepX, int32_t stepY, int32_t unitsPerPixel);

class FramePipeline {
 public:
  // Fills request.mode.width x request.mode.height bytes.
  void Produce(const FrameRequest& request, uint8_t* frame);
  // Room for frames of up to bytes, as FrameSource::Reserve.
  void Reserve(uint64_t bytes) { TouchedCapacity(scene_, bytes); }

 private:
  // The scene alone (the calibration target, or the generator's, shown again while unchanged).
  void renderScene(const FrameRequest& request, uint8_t* frame, uint32_t tail);
  scene::SceneGenerator& generator(scene::Kind kind, uint32_t ppi);

  std::map<std::pair<int, uint32_t>, std::unique_ptr<scene::SceneGenerator>> generators_;
  // The last scene rendered, shown again while nothing about it changes.
  struct Key {
    scene::Kind kind;
    uint32_t width, height, tail, ppi, frame;
    int32_t stepX, stepY, posX, posY;
    double restingFingerY;
    bool operator==(const Key& o) const;
  };
  Key cachedKey_{};
  bool cached_ = false;
  std::vector<uint8_t> scene_;
};

}  // namespace sim
