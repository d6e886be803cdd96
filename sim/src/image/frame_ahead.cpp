/*
 * Renders expected frames on a worker thread before they are asked for, within a memory budget.
 * Expect replaces the list of slots but keeps those whose request still matches; run fills the
 * first unfinished slot with the lock released; Take hands over a finished frame, or returns false
 * so that the caller renders it. One lock guards slots, spare buffers and the stop flag, while
 * work_ wakes the worker and made_ a waiting Take. Slots are looked up again by id after a wait,
 * since the list may have been replaced meanwhile.
 */
#include "sim/frame_ahead.h"

#include <algorithm>

#include "platform/thread_priority.h"

namespace sim {
namespace {

uint64_t frameBytes(const FrameRequest& r) {
  return uint64_t(r.mode.width) * r.mode.height;
}

}  // namespace

FrameAhead::FrameAhead(uint64_t budgetBytes) : budget_(budgetBytes) {
  thread_ = std::thread([this] { run(); });
}

FrameAhead::~FrameAhead() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  work_.notify_all();
  thread_.join();
}

size_t FrameAhead::Depth(uint64_t bytes) const {
  // At least one frame is prepared even if it exceeds the budget: kMaxDepth permitting, 10 MB
  // frames under a 25 MB budget give 2, under a 5 MB budget 1.
  return std::clamp<uint64_t>(bytes ? budget_ / bytes : kMaxDepth, 1, kMaxDepth);
}

FrameAhead::Slot* FrameAhead::find(uint64_t id) {
  for (Slot& s : slots_)
    if (s.id == id) return &s;
  return nullptr;
}

std::vector<uint8_t> FrameAhead::spareBuffer() {
  if (spares_.empty()) return {};
  std::vector<uint8_t> b = std::move(spares_.back());
  spares_.pop_back();
  return b;
}

void FrameAhead::Expect(const std::vector<FrameRequest>& upcoming) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    const size_t depth = upcoming.empty() ? 0 : std::min(upcoming.size(), Depth(frameBytes(upcoming[0])));
    std::vector<Slot> kept;
    kept.reserve(depth);
    for (size_t i = 0; i < depth; ++i) {
      auto same = std::find_if(slots_.begin(), slots_.end(),
                               [&](const Slot& s) { return s.id && SameFrame(s.request, upcoming[i]); });
      if (same != slots_.end()) {
        kept.push_back(std::move(*same));
        // Id 0 marks the slot as moved out, so a second equal request cannot match it and the loop
        // below passes it over.
        same->id = 0;
        continue;
      }
      Slot fresh;
      fresh.id = nextId_++;
      fresh.request = upcoming[i];
      kept.push_back(std::move(fresh));
    }
    // What is no longer expected leaves its buffer for the frames to come; a frame being made
    // hands its buffer back when it is done.
    for (Slot& s : slots_)
      if (s.id && !s.making && s.pixels.capacity()) spares_.push_back(std::move(s.pixels));
    slots_ = std::move(kept);
    for (Slot& s : slots_)
      if (!s.ready && !s.making && s.pixels.capacity() == 0) s.pixels = spareBuffer();
    spares_.resize(std::min(spares_.size(), std::max<size_t>(depth, 1)));
  }
  work_.notify_all();
}

bool FrameAhead::Take(const FrameRequest& request, std::vector<uint8_t>& frame) {
  std::unique_lock<std::mutex> guard(lock_);
  auto it = std::find_if(slots_.begin(), slots_.end(),
                         [&](const Slot& s) { return SameFrame(s.request, request); });
  if (it == slots_.end()) return false;
  const uint64_t id = it->id;
  // Waits only for a frame already being made; one not yet started gives false at once.
  made_.wait(guard, [&] {
    Slot* s = find(id);
    return !s || !s->making;
  });
  Slot* s = find(id);
  if (!s) return false;
  const bool ready = s->ready;
  if (ready) {
    // The caller's old buffer comes back in the swap and serves as a spare.
    frame.swap(s->pixels);
    if (s->pixels.capacity()) spares_.push_back(std::move(s->pixels));
  } else if (s->pixels.capacity()) {
    spares_.push_back(std::move(s->pixels));
  }
  slots_.erase(slots_.begin() + (s - slots_.data()));
  return ready;
}

void FrameAhead::run() {
  // Just below the frame thread, which hands the frames over.
  platform::SetHighestThreadPriority(1);
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    Slot* next = nullptr;
    work_.wait(guard, [&] {
      if (stopping_) return true;
      for (Slot& s : slots_)
        if (!s.ready && !s.making) {
          next = &s;
          return true;
        }
      return false;
    });
    if (stopping_) return;
    next->making = true;
    const uint64_t id = next->id;
    // A copy, because Expect may replace slots_ once the lock is released, leaving next dangling.
    const FrameRequest request = next->request;
    std::vector<uint8_t> pixels = std::move(next->pixels);
    guard.unlock();
    pixels.resize(frameBytes(request));
    pipeline_.Produce(request, pixels.data());
    guard.lock();
    if (Slot* s = find(id)) {
      s->pixels = std::move(pixels);
      s->making = false;
      s->ready = true;
    } else {
      spares_.push_back(std::move(pixels));
    }
    made_.notify_all();
  }
}

}  // namespace sim
