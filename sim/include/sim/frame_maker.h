#pragma once
// The frames of one scanner's sensor. Each frame is made from the scanner's state as it starts
// (the camera mode, the parts, the scene on the platen); the frames the state says come next are
// made ahead of their time, so that a frame that starts is ready at once.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/frame_ahead.h"
#include "sim/frame_pipeline.h"

namespace sim {

class ScannerContext;

class FrameMaker {
 public:
  // rowMarks: the first family's marks. A stream whose frames keep one geometry whatever "cam"
  // chose names that mode as fixedMode.
  FrameMaker(std::string serial, bool rowMarks, std::optional<CameraMode> fixedMode = std::nullopt);

  // Room for frames of up to bytes, as FramePipeline::Reserve.
  void Reserve(uint64_t bytes) { pipeline_.Reserve(bytes); }
  // From now on the frames to come are made ahead (the host chose a mode or starts the stream).
  void Arm() { armed_ = true; }
  // The stream stopped: nothing is made ahead until it starts again, and what was made goes.
  void Disarm();
  // With the scanner's state held (inside a command, or inside Firmware::Inspect): the frames
  // from number on, should the state stay, are made ahead.
  void Plan(const ScannerContext& scanner, uint32_t number);
  // With the state held: the request of the frame that starts now (its shot and its sub-frame
  // taken up), and the frames after it planned.
  FrameRequest Begin(ScannerContext& scanner, uint32_t number);
  // Without the state: the pixels of a request Begin gave, width x height bytes into frame.
  void Make(const FrameRequest& request, std::vector<uint8_t>& frame);

 private:
  FrameRequest upcoming(const ScannerContext& scanner, uint32_t number, size_t ahead) const;
  void fill(FrameRequest& request) const;
  void plan(const ScannerContext& scanner, uint32_t number, std::vector<FrameRequest> upcoming);

  const std::string serial_;
  const bool rowMarks_;
  const std::optional<CameraMode> fixedMode_;
  std::atomic<bool> armed_{false};
  FramePipeline pipeline_;  // the caller's, for a frame that was not made ahead
  FrameAhead ahead_;
};

}  // namespace sim
