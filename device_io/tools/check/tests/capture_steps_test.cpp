// The verdict on a sequence the capture tools take: frames held still by the transport once the
// sequence has ended, each checked against the one before it.
#include <gtest/gtest.h>

#include "capture_check/capture_steps.h"
#include "capture_check/frame_marks.h"
#include "marked_frames.h"

namespace capture_check_test {
namespace {

class FixedRing : public capture_check::RingView {
 public:
  explicit FixedRing(std::vector<std::vector<uint8_t>> frames) : frames_(std::move(frames)) {}
  int NextBuffer() override { return 0; }
  const uint8_t* Buffer(int index) override { return frames_.at(static_cast<size_t>(index)).data(); }

 private:
  std::vector<std::vector<uint8_t>> frames_;
};

TEST(CheckSequence, FailsASequenceWhoseFramesFailWithTheirReason) {
  const capture_check::FrameCheck check = [](const uint8_t* frame, const uint8_t* previous) {
    return capture_check::MarksFault(frame, previous, kWidth, kHeight);
  };
  struct Case {
    const char* what;
    int result;  // of the sequence
    std::vector<std::vector<uint8_t>> frames;
    bool repeatsTell;
    int verdict;
  } cases[] = {
      {"whole new frames", 0, {MarkedFrame(1), MarkedFrame(2), MarkedFrame(4)}, true, 0},
      {"a frame replaced by the one before it",
       0,
       {MarkedFrame(1), MarkedFrame(1), MarkedFrame(2)},
       true,
       -1},
      // Long enough for a whole turn of the numbers to be lost on the way: left unjudged.
      {"a repeat in a sequence too long to tell",
       0,
       {MarkedFrame(1), MarkedFrame(1), MarkedFrame(2)},
       false,
       0},
      // The transport has no frame to repair the first one from.
      {"a damaged first frame", 0, {CorruptFrame(1), MarkedFrame(2), MarkedFrame(3)}, false, -1},
      {"a sequence that failed", -729, {MarkedFrame(1), MarkedFrame(2), MarkedFrame(3)}, true, -729},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    FixedRing ring(c.frames);
    EXPECT_EQ(c.verdict, capture_check::CheckSequence("test", c.result, ring, 3, check, c.repeatsTell));
  }
}

TEST(CheckSequence, TellsRepeatsOnlyOfASequenceTooShortForATurnOfTheNumbers) {
  // Three frames at 8 ms: 16 lost between two of them take at least 15 frame times.
  EXPECT_TRUE(capture_check::NoTurnOfNumbers(3, 100, 8));
  EXPECT_FALSE(capture_check::NoTurnOfNumbers(3, 130, 8));
  EXPECT_FALSE(capture_check::NoTurnOfNumbers(3, 10, 0));
}

}  // namespace
}  // namespace capture_check_test
