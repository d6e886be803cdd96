#pragma once
// Frames made before they are due. The sensor's frames must be ready at their frame time whatever
// the host's processor is doing, so a thread of its own makes the frames the scanner's state says
// come next, into a ring of finished frames; the frame that starts then only has to be handed
// over. A frame that was not expected (a command changed the state) is the caller's to make.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/frame_pipeline.h"

namespace sim {

class FrameAhead {
 public:
  // Frames kept ready together take at most budgetBytes (one frame at least, kMaxDepth at most).
  static constexpr uint64_t kDefaultBudget = uint64_t(32) << 20;
  static constexpr size_t kMaxDepth = 8;
  explicit FrameAhead(uint64_t budgetBytes = kDefaultBudget);
  ~FrameAhead();
  FrameAhead(const FrameAhead&) = delete;
  FrameAhead& operator=(const FrameAhead&) = delete;

  // How many frames of that size are made ahead.
  size_t Depth(uint64_t frameBytes) const;
  // The frames expected next, in order of their start. Frames made (or being made) that are still
  // expected stay; the others go. Only the first Depth are made.
  void Expect(const std::vector<FrameRequest>& upcoming);
  // The frame of this request, if it was expected: waits while it is being made, then swaps it
  // into frame (the mode's width x height bytes) and gives true. False, with frame untouched, when
  // it was not expected or not begun yet (it is then no longer made).
  bool Take(const FrameRequest& request, std::vector<uint8_t>& frame);

 private:
  struct Slot {
    uint64_t id = 0;
    FrameRequest request;
    std::vector<uint8_t> pixels;
    bool ready = false;
    bool making = false;  // the thread has its pixels
  };
  void run();
  Slot* find(uint64_t id);
  std::vector<uint8_t> spareBuffer();

  const uint64_t budget_;
  std::mutex lock_;
  std::condition_variable work_, made_;
  std::vector<Slot> slots_;                   // in the order the frames start
  std::vector<std::vector<uint8_t>> spares_;  // buffers of frames that went, for the next ones
  uint64_t nextId_ = 1;
  bool stopping_ = false;
  FramePipeline pipeline_;  // the thread's
  std::thread thread_;
};

}  // namespace sim
