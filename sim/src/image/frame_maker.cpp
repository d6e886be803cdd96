#include "sim/frame_maker.h"

#include "sim/scanner_context.h"
#include "sim/scenes.h"

namespace sim {

FrameMaker::FrameMaker(std::string serial, bool rowMarks, std::optional<CameraMode> fixedMode)
    : serial_(std::move(serial)), rowMarks_(rowMarks), fixedMode_(std::move(fixedMode)) {}

void FrameMaker::fill(FrameRequest& r) const {
  r.scene = SceneOf(serial_);
  if (fixedMode_) r.mode = *fixedMode_;
}

FrameRequest FrameMaker::upcoming(const ScannerContext& s, uint32_t number, size_t ahead) const {
  FrameRequest r = UpcomingFrameRequest(s, number, rowMarks_, ahead);
  fill(r);
  return r;
}

void FrameMaker::plan(const ScannerContext& s, uint32_t number, std::vector<FrameRequest> frames) {
  // The frames given lead; the others follow as the state says, the sub-frames of a scan under
  // way in their turn.
  const size_t given = frames.size();
  if (frames.empty()) frames.push_back(upcoming(s, number, 0));
  const size_t depth = ahead_.Depth(uint64_t(frames[0].mode.width) * frames[0].mode.height);
  for (size_t k = frames.size(); k < depth; ++k)
    frames.push_back(upcoming(s, number + uint32_t(k), k - given));
  ahead_.Expect(frames);
}

void FrameMaker::Disarm() {
  armed_ = false;
  ahead_.Expect({});
}

void FrameMaker::Plan(const ScannerContext& s, uint32_t number) {
  if (armed_) plan(s, number, {});
}

FrameRequest FrameMaker::Begin(ScannerContext& s, uint32_t number) {
  armed_ = true;
  FrameRequest r = TakeFrameRequest(s, number, rowMarks_);
  fill(r);
  // The frame starting now stays expected until Make takes it.
  plan(s, number, {r});
  return r;
}

void FrameMaker::Make(const FrameRequest& r, std::vector<uint8_t>& frame) {
  if (ahead_.Take(r, frame)) return;
  frame.resize(size_t(r.mode.width) * r.mode.height);
  pipeline_.Produce(r, frame.data());
}

}  // namespace sim
