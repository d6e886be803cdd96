// The marks check the capture tools run on every frame they judge.
#include <gtest/gtest.h>

#include "capture_check/frame_marks.h"
#include "marked_frames.h"

namespace capture_check_test {
namespace {

TEST(FrameMarks, SayWhatIsWrongWithAFrame) {
  const std::vector<uint8_t> before = MarkedFrame(6);
  struct Case {
    const char* what;
    std::vector<uint8_t> frame;
    const uint8_t* previous;
    const char* fault;  // a part of the reason, empty for a good frame
    bool again;         // the fault is a repeat of the frame before
  } cases[] = {
      {"a whole new frame", MarkedFrame(7), before.data(), "", false},
      {"the first frame, with no frame before it", MarkedFrame(6), nullptr, "", false},
      {"data lost inside", LostFrame(7), before.data(), "image number 7 at its start, 8 at its end", false},
      {"rows damaged", CorruptFrame(7), before.data(), "row marks count 5 rows", false},
      {"the frame before it again", MarkedFrame(6), before.data(), "the frame before it again", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const capture_check::FrameFault fault =
        capture_check::MarksFault(c.frame.data(), c.previous, kWidth, kHeight);
    if (*c.fault == 0) {
      EXPECT_TRUE(fault.Good()) << fault.why;
    } else {
      EXPECT_NE(std::string::npos, fault.why.find(c.fault)) << fault.why;
    }
    EXPECT_EQ(c.again, fault.again);
  }
  EXPECT_FALSE(capture_check::MarksFault(before.data(), nullptr, 7, kHeight).Good());
  EXPECT_FALSE(capture_check::MarksFault(nullptr, nullptr, kWidth, kHeight).Good());
}

}  // namespace
}  // namespace capture_check_test
