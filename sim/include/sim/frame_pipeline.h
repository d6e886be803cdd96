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
#include "sim/scene_generator.h"

namespace sim {

// What one frame is made of, taken from the scanner's state as the frame starts.
struct FrameRequest {
  CameraMode mode;           // geometry and platen resolution of the frame
  uint32_t infoWidth = 0;    // 0: the row marks only
  bool biv = false;          // tagged rows with the section position and the BIV state
  bool rowMarks = true;      // the first family's marks; the second family's rows end in zeros
  uint32_t frameNumber = 0;  // frames since the stream started
  scene::Kind scene = scene::Kind::kEmpty;
  scene::Sampling sampling;  // grid position of a micro-scan sub-frame
  ChannelPartsState parts;   // shutter, illumination, LUT, ... as the commands left them
  std::array<uint8_t, 256> registers{};
};

class ScannerContext;

// The request for the frame that starts now, from the scanner's state: the camera mode, the
// channel parts, and the next sub-frame of a micro-scan under way. A frame starting ends the
// pending single shot and takes up its sub-frame. The scene is the caller's to fill in.
FrameRequest TakeFrameRequest(ScannerContext& scanner, uint32_t frameNumber, bool rowMarks);

// Bytes at the end of each row that the scene leaves to the info line and the marks.
uint32_t ReservedTail(const FrameRequest& request);

// The optics between the platen and the sensor, in place over the content of each row (the
// first contentWidth bytes); the info line is measured afterwards.
void ApplyOptics(const FrameRequest& request, uint8_t* frame, uint32_t contentWidth);

// The sub-frame of a scan-table word: the actuator values, at unitsPerPixel units per pixel,
// pick the sampling position inside the stepX x stepY grid.
scene::Sampling SamplingOfScanWord(uint32_t word, int32_t stepX, int32_t stepY, int32_t unitsPerPixel);

class FramePipeline {
 public:
  // Fills request.mode.width x request.mode.height bytes.
  void Produce(const FrameRequest& request, uint8_t* frame);

 private:
  scene::SceneGenerator& generator(scene::Kind kind, uint32_t ppi);

  std::map<std::pair<int, uint32_t>, std::unique_ptr<scene::SceneGenerator>> generators_;
  // The last scene rendered, shown again while nothing about it changes.
  struct Key {
    scene::Kind kind;
    uint32_t width, height, tail, ppi, frame;
    int32_t stepX, stepY, posX, posY;
    bool operator==(const Key& o) const;
  };
  Key cachedKey_{};
  bool cached_ = false;
  std::vector<uint8_t> scene_;
};

}  // namespace sim
