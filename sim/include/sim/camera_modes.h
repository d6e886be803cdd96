#pragma once
// The camera modes of a model's sensor: what "cam %x" selects and "isc ff" then reports. Each mode
// has its frame geometry (bytes per row include the info line), the resolution the sensor samples
// the platen at, and the sensor window that "pvm" reads and sets. A model without a table keeps its
// one geometry whatever mode the host selects.
#include <cstdint>
#include <map>
#include <vector>

#include "sim/frame_source.h"
#include "sim/models.h"

namespace sim {

struct CameraMode {
  uint32_t camMode = 0;  // the "cam %x" value
  uint32_t width = 0;    // bytes per row, info line included
  uint32_t height = 0;
  int32_t offsX = 0, offsY = 0;          // first sensor pixel of the frame
  uint32_t frameTime = 8;                // ms per frame
  uint32_t ppi = 500;                    // resolution of the frame on the platen
  uint32_t maxWidth = 0, maxHeight = 0;  // sensor pixels of the mode: the largest "pvm" window
  bool scans = false;                    // the camera whose optics the micro-scan actuators move
  uint32_t features = 0;                 // feature word: the mode in bits 16 to 23, mirror and interlace bits
  // Where a finger put down on the platen rests, as a fraction of the frame's height: on some
  // platens the flat finger's place lies below the middle of the sensor.
  double restingFingerY = 0.5;
};

struct CameraModel {
  uint32_t infoWidth = 0;  // bytes of the info line at the end of each row; 0: the row marks only
  bool biv = false;        // the section position and the BIV state travel in tagged rows
  std::vector<CameraMode> modes;
};

// A mode of that value and frame (bytes per row include the info line); the feature word carries
// the mode.
CameraMode MakeCameraMode(uint32_t camMode, uint32_t width, uint32_t height, uint32_t frameTime, uint32_t ppi,
                          uint32_t maxWidth, uint32_t maxHeight, int32_t x = 0, int32_t y = 0);

// The model's camera modes; empty modes for a model that has no table.
const CameraModel& CameraModelOf(const Model& model);
// Bytes of the largest frame the model's camera makes, in any mode or sensor window.
uint64_t LargestFrameSize(const Model& model);
// The mode of that value; without a table, a mode of that value with the model's one geometry;
// false when the table has no such mode.
bool FindCameraMode(const Model& model, uint32_t camMode, CameraMode* mode);

// The geometry "isc ff" reports for a mode.
Geometry GeometryOfMode(const Geometry& base, const CameraMode& mode);

// A window of the sensor in a mode: "pvm %x x y width height".
struct SensorWindow {
  int32_t x = 0, y = 0;
  uint32_t width = 0, height = 0;
};

// The camera of one plugged scanner as the commands leave it.
struct CameraState {
  CameraMode mode;                           // the selected mode, its window applied
  std::map<uint32_t, SensorWindow> windows;  // set by "pvm", per mode
  bool shotPending = false;                  // "ios": no frame has started since "cam"
  std::vector<uint32_t> scanWords;           // "ss": the scan-table words of the sub-frames to come
  size_t scanNext = 0;
};

// Before any "cam" the sensor runs the model's one geometry.
void StartCamera(const Model& model, CameraState& camera);
// The mode with its window, if one was set.
CameraMode WindowedMode(const CameraState& camera, const Model& model, const CameraMode& mode);

}  // namespace sim
