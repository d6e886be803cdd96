// The endless frame check of the capture tools against a ring filled as a transport fills it:
// the driver refills a buffer once the transport has handed it back, which it does when its count
// of completed frames comes round; a capture thread that lags behind the driver counts late.
#include <gtest/gtest.h>

#include <functional>

#include "capture_check/endless_judge.h"
#include "capture_check/frame_marks.h"
#include "marked_frames.h"

namespace capture_check_test {
namespace {

constexpr int kFrameTimeMs = 8;

// What the driver and the capture thread do while the judge reads is scripted at its reads of the
// count.
class ScriptedRing : public capture_check::RingView {
 public:
  // The buffers start with an old frame no test frame follows.
  explicit ScriptedRing(int buffers) : frames_(static_cast<size_t>(buffers), MarkedFrame(9)) {}
  int NextBuffer() override {
    if (auto act = std::move(atNextRead_)) act();
    return next_;
  }
  const uint8_t* Buffer(int index) override { return frames_.at(static_cast<size_t>(index)).data(); }

  // A frame completes into the next buffer and is counted.
  void Complete(std::vector<uint8_t> frame) {
    frames_[static_cast<size_t>(next_)] = std::move(frame);
    next_ = (next_ + 1) % static_cast<int>(frames_.size());
  }
  // Counted frames the test does not look at.
  void Count(int frames) { next_ = (next_ + frames) % static_cast<int>(frames_.size()); }
  int Newest() const {
    return (next_ + static_cast<int>(frames_.size()) - 1) % static_cast<int>(frames_.size());
  }
  // The driver writes the first row of another frame into buffer: a refill under way.
  void Tear(int buffer, int number) { frames_[static_cast<size_t>(buffer)][kWidth - 8] = number & 0x0F; }
  void Put(int buffer, std::vector<uint8_t> frame) {
    frames_[static_cast<size_t>(buffer)] = std::move(frame);
  }
  void AtNextRead(std::function<void()> act) { atNextRead_ = std::move(act); }

 private:
  std::vector<std::vector<uint8_t>> frames_;
  int next_ = 0;
  std::function<void()> atNextRead_;
};

struct Capture {
  Capture(int buffers, int atDriver, bool framesMayBeLost)
      : ring(buffers),
        judge(
            ring, {buffers, atDriver, kFrameTimeMs, framesMayBeLost},
            [](const uint8_t* frame, const uint8_t* previous) {
              return capture_check::MarksFault(frame, previous, kWidth, kHeight);
            },
            [this] { return clockMs; }) {}
  // frames whole new frames come, then the frame end the judge is told of.
  void Frames(int frames) {
    for (int i = 0; i < frames; ++i) ring.Complete(MarkedFrame(number++));
    clockMs += kFrameTimeMs * frames;
    judge.FrameEnded();
  }
  void Come(std::vector<uint8_t> frame) {
    ring.Complete(std::move(frame));
    ++number;
    clockMs += kFrameTimeMs;
  }

  ScriptedRing ring;
  int64_t clockMs = 0;
  int number = 0;  // of the next frame
  capture_check::EndlessJudge judge;
};

TEST(EndlessJudge, JudgesAFrameOnlyWhileItsBufferIsStillItsOwn) {
  struct Case {
    const char* what;
    int buffers;
    int atDriver;
    bool framesMayBeLost;
    std::function<void(Capture&)> run;
    int failed;
    const char* why;  // a part of the first failure, or null
  } cases[] = {
      {"whole frames, one per frame end", 15, 8, false,
       [](Capture& c) {
         for (int i = 0; i < 40; ++i) c.Frames(1);
       },
       0, nullptr},
      // Every buffer is at the driver: the newest is refilled while the capture thread has not yet
      // counted the frames before it.
      {"a ring the driver holds whole, its newest buffer refilled", 4, 4, false,
       [](Capture& c) {
         c.Frames(5);
         c.ring.AtNextRead([&c] { c.ring.Tear(c.ring.Newest(), c.number + 3); });
         c.Frames(1);
       },
       0, nullptr},
      // The judge stood still (stopped, or not scheduled) while the count went once round the ring.
      {"a whole turn of the ring while the judge stood", 15, 8, false,
       [](Capture& c) {
         c.Frames(3);
         c.ring.AtNextRead([&c] {
           c.clockMs += 15 * kFrameTimeMs;
           c.ring.Tear(c.ring.Newest(), c.number + 14);
         });
         c.Frames(1);
       },
       0, nullptr},
      {"the count moved past what the ring keeps still", 15, 8, false,
       [](Capture& c) {
         c.Frames(3);
         c.ring.AtNextRead([&c] {
           c.ring.Tear(c.ring.Newest(), c.number + 13);
           c.ring.AtNextRead([&c] { c.ring.Count(6); });
         });
         c.Frames(1);
       },
       0, nullptr},
      {"a damaged frame replaced by the one before it", 15, 8, false,
       [](Capture& c) {
         c.Frames(5);
         c.Come(MarkedFrame(c.number - 1));
         c.judge.FrameEnded();
         c.Frames(3);
       },
       1, "it is the frame before it again"},
      // Three frames came since the last frame end; the middle one is a replaced frame.
      {"frames the judge came late for", 15, 8, false,
       [](Capture& c) {
         c.Frames(5);
         c.Come(MarkedFrame(c.number));
         c.Come(MarkedFrame(c.number - 1));
         c.Come(MarkedFrame(c.number));
         c.judge.FrameEnded();
       },
       1, "frame 6 (buffer 6): it is the frame before it again"},
      // The buffer before the first holds an old frame of the same image number.
      {"the first frame, with no frame before it", 15, 8, false,
       [](Capture& c) {
         c.ring.Put(14, MarkedFrame(0));
         c.Frames(1);
       },
       0, nullptr},
      // The judge was kept from looking too long to trust one judgement; the frame is still in place
      // at the next frame end.
      {"a frame left for want of time, judged at the next frame end", 15, 8, false,
       [](Capture& c) {
         c.Frames(3);
         c.ring.AtNextRead([&c] { c.clockMs += 10 * kFrameTimeMs; });
         c.Come(MarkedFrame(c.number - 1));
         c.judge.FrameEnded();
         c.Frames(1);
       },
       1, "frame 3 (buffer 3): it is the frame before it again"},
      {"data lost inside a frame", 8, 1, false,
       [](Capture& c) {
         c.Frames(3);
         c.Come(LostFrame(c.number));
         c.judge.FrameEnded();
       },
       1, "image number 3 at its start, 4 at its end"},
      {"frames counted meanwhile, fewer than the ring keeps still", 8, 1, false,
       [](Capture& c) {
         c.Frames(2);
         c.ring.AtNextRead([&c] {
           c.ring.AtNextRead([&c] {
             for (int i = 0; i < 4; ++i) c.Come(MarkedFrame(c.number));
           });
         });
         c.Frames(1);
         c.Come(CorruptFrame(c.number));
         c.judge.FrameEnded();
       },
       1, "its row marks count"},
      // On a bus that loses frames a new frame carries the image number of the one before it when a
      // whole turn of the numbers was lost in between: the judge stood too long to tell.
      {"a repeat long after the frame before it, on a bus that loses frames", 8, 1, true,
       [](Capture& c) {
         for (int i = 0; i < 3; ++i) c.Frames(1);
         c.clockMs += 16 * kFrameTimeMs;
         c.Come(MarkedFrame(c.number - 1));
         c.judge.FrameEnded();
         c.Frames(2);
       },
       0, nullptr},
      {"a repeat right after the frame before it, on a bus that loses frames", 8, 1, true,
       [](Capture& c) {
         for (int i = 0; i < 3; ++i) c.Frames(1);
         c.Come(MarkedFrame(c.number - 1));
         c.judge.FrameEnded();
       },
       1, "it is the frame before it again"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Capture c(k.buffers, k.atDriver, k.framesMayBeLost);
    k.run(c);
    EXPECT_EQ(k.failed, c.judge.Failed()) << c.judge.FirstFailure();
    if (k.why) {
      EXPECT_NE(std::string::npos, c.judge.FirstFailure().find(k.why)) << c.judge.FirstFailure();
    }
    EXPECT_LE(c.judge.Checked(), c.judge.Came());
  }
}

}  // namespace
}  // namespace capture_check_test
