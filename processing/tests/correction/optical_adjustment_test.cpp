/*
 * Drives the stripe-composing step against a scripted transport and compares the commands it
 * sends, the positions it reports and the images it builds. Init sends the mode, then queries one
 * position per stripe; Execute copies each quarter of the source to the row its position names.
 * Replies therefore have to be in comm.script before Init runs, and comm.sent is read afterwards.
 * The full-size fixture covers number conversion and parameter checks, the small frames cover
 * pixels and refused shapes.
 */
#include <gtest/gtest.h>

#include "CorrectionTestSupport.h"
#include "processing/correction/ImgProcStep_OpticalAdjustment_FW.h"

namespace correction_test {
namespace {

using ORVA::ImgProcStep_OpticalAdjustment_FW;

// The configurations' numbers: H = 5120, h = 448, positions counted from the other end.
struct FullSize : ::testing::Test {
  // With true as the sixth argument, scanner value v and position p convert by p = 5120 - 448 - v,
  // which makes 4672 the highest position. The small-frame tests pass false, and there the two
  // numbers are equal. The last argument, 42, is the fill value.
  FullSize() : step(&comm, SIZE{4992, 5120}, 2, 4, 448, true, 42) {}
  // Scripts the replies as bare hex digits, the form in which Init parses them: 1000 is answered
  // as "3e8". Commands without an entry, such as the mode switch, still succeed.
  void Answer(const std::vector<int32_t>& scannerPositions) {
    for (size_t i = 0; i < scannerPositions.size(); ++i) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%x", scannerPositions[i]);
      comm.script["js " + std::to_string(i)] = {0, 0, hex};
    }
  }
  // Declared ahead of step, which is given its address: members are destroyed in reverse order, so
  // the transport outlives the step.
  device_io_test::ScriptedTransport comm;
  ImgProcStep_OpticalAdjustment_FW step;
};

TEST_F(FullSize, InitSwitchesTheModeAndReadsThePositions) {
  Answer({1000, 1500, 2000, 2500});
  const SIZE input{1248, 4 * 448};
  ASSERT_EQ(step.Init(&input), 0);
  // Mode 2 goes out as 1, since modes count from 1 here and from 0 on the wire.
  EXPECT_EQ(comm.sent, (std::vector<std::string>{"jm 1", "js 0", "js 1", "js 2", "js 3"}));
  EXPECT_EQ(step.GetAppliedMode(), 2);
  // 5120 - 448 - 1000 = 3672 for the first stripe. Rising scanner values become falling positions.
  EXPECT_EQ(step.GetPositions(), (std::vector<int32_t>{3672, 3172, 2672, 2172}));
  std::string text;
  ASSERT_EQ(step.GetParameter(ORVA::OPTICAL_ADJUSTMENT_STRIPE_POSITIONS, text), 0);
  EXPECT_EQ(text, "3672 3172 2672 2172");
  ASSERT_EQ(step.GetParameter(ORVA::OPTICAL_ADJUSTMENT_STRIPE_COUNT, text), 0);
  EXPECT_EQ(text, "4");
  ASSERT_EQ(step.GetParameter(ORVA::OPTICAL_ADJUSTMENT_STRIPE_HEIGHT, text), 0);
  EXPECT_EQ(text, "448");
  SIZE out{};
  // The height is the constructor's 5120, not the 4 * 448 = 1792 rows of the input, and the
  // constructor's width of 4992 plays no part.
  ASSERT_EQ(step.GetResultImageSize(&input, &out), 0);
  EXPECT_EQ(out.cx, 1248) << "the width follows the input";
  EXPECT_EQ(out.cy, 5120);
}

TEST_F(FullSize, WritingPositions) {
  Answer({0, 500, 1000, 1500});
  const SIZE input{1248, 4 * 448};
  ASSERT_EQ(step.Init(&input), 0);
  // Writing applies the same conversion backwards: 100 goes out as 4672 - 100 = 4572, hex 11dc. A
  // list needs four numbers running in one direction, with neighbours at least 448 apart; 100 and
  // 500 are only 400 apart. 4294967396 is 2^32 + 100 and would pass as the valid 100 if it
  // wrapped. Refused lists expect no command at all, so checking has to finish before the first
  // write.
  struct Case {
    const char* name;
    const char* text;
    ORVA::StatusCode result;
    std::vector<std::string> sent;
  } cases[] = {
      {"ascending", "100 600 1100 1600", 0, {"js 0 11dc", "js 1 fe8", "js 2 df4", "js 3 c00"}},
      {"descending", "3672 3172 2672 2172", 0, {"js 0 3e8", "js 1 5dc", "js 2 7d0", "js 3 9c4"}},
      {"top of the range", "0 1000 2000 4672", 0, {"js 0 1240", "js 1 e58", "js 2 a70", "js 3 0"}},
      {"above the range", "0 1000 2000 4673", -1, {}},
      {"closer than a stripe", "100 500 1100 1600", -1, {}},
      {"not one direction", "100 600 500 1600", -1, {}},
      {"descending too close", "1600 1200 600 100", -1, {}},
      {"descending below 0", "1000 500 100 50", -1, {}},
      {"three numbers", "100 600 1100", -1, {}},
      {"garbage after three", "100 600 1100 x 1600", -1, {}},
      {"beyond 32 bits", "4294967396 600 1100 1600", -1, {}},
  };
  for (const auto& c : cases) {
    // The transport keeps appending to sent, beginning with Init's commands, so each case starts
    // from an empty list. The step itself is shared, and its positions carry over from the last
    // accepted case.
    comm.sent.clear();
    const std::vector<int32_t> before = step.GetPositions();
    EXPECT_EQ(step.SetParameter(ORVA::OPTICAL_ADJUSTMENT_STRIPE_POSITIONS, c.text), c.result) << c.name;
    EXPECT_EQ(comm.sent, c.sent) << c.name;
    if (c.result != 0) {
      EXPECT_EQ(step.GetPositions(), before) << c.name;
    }
  }
  // The stripe count can be read but not set, not even to its present value.
  EXPECT_EQ(step.SetParameter(ORVA::OPTICAL_ADJUSTMENT_STRIPE_COUNT, "4"), -1);
  // Lets the third write of a valid list fail. The step must go on reporting the list from "top of
  // the range", the last case that was accepted, and not a mixture of old and new positions.
  comm.script["js 2 df4"] = {-1, 0, ""};
  EXPECT_EQ(step.SetParameter(ORVA::OPTICAL_ADJUSTMENT_STRIPE_POSITIONS, "100 600 1100 1600"),
            ORVA::ERR_DEVICE_IO);
  EXPECT_EQ(step.GetPositions(), (std::vector<int32_t>{0, 1000, 2000, 4672}))
      << "the last list written whole";
}

TEST(OpticalAdjustment, RefusalsBeforeAndAtInit) {
  device_io_test::ScriptedTransport comm;
  // Init stops at the first query that fails: js 2 and js 3 are missing from the expected
  // commands, and the step stays uninitialized. Before Init, parameter access and Execute refuse
  // with two different codes.
  comm.script["js 1"] = {-1, 0, ""};
  ImgProcStep_OpticalAdjustment_FW step(&comm, SIZE{16, 40}, 1, 4, 4, false, 42);
  std::string text;
  EXPECT_EQ(step.GetParameter(ORVA::OPTICAL_ADJUSTMENT_STRIPE_COUNT, text),
            ORVA::ERR_CHANNEL_NOT_INITIALIZED);
  EXPECT_EQ(step.SetParameter(ORVA::OPTICAL_ADJUSTMENT_STRIPE_POSITIONS, "0 5 10 15"),
            ORVA::ERR_CHANNEL_NOT_INITIALIZED);
  EXPECT_TRUE(comm.sent.empty()) << "construction sends nothing";
  const SIZE input{16, 16};
  EXPECT_EQ(step.Init(&input), ORVA::ERR_DEVICE_IO);
  EXPECT_EQ(comm.sent, (std::vector<std::string>{"jm 0", "js 0", "js 1"}));
  EXPECT_FALSE(step.IsInitialized());
  Img8Bit src = Frame(16, 16, false), dst = Blank(16, 40);
  EXPECT_EQ(step.Execute(ORVA::PROC_BEGIN, &src, &dst, nullptr), ORVA::ERR_NOT_INITIALIZED);
  EXPECT_EQ(step.SetMode(3), -1);
}

// Small frames: four stripes of 4 rows composed into a 16 x 40 image.
TEST(OpticalAdjustment, ComposesTheStripesAtTheirRows) {
  struct Case {
    const char* name;
    std::vector<int32_t> positions;
  } cases[] = {{"ascending", {2, 10, 20, 30}}, {"descending", {30, 20, 10, 2}}};
  for (const auto& c : cases) {
    for (bool bottomUp : {false, true}) {
      device_io_test::ScriptedTransport comm;
      for (int i = 0; i < 4; ++i) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", c.positions[size_t(i)]);
        comm.script["js " + std::to_string(i)] = {0, 0, hex};
      }
      ImgProcStep_OpticalAdjustment_FW step(&comm, SIZE{16, 40}, 2, 4, 4, false, 42);
      const SIZE input{16, 16};
      ASSERT_EQ(step.Init(&input), 0);
      // Source and destination get opposite row orders, so a copy that ignored either one would
      // put the rows upside down.
      Img8Bit src = Frame(16, 16, bottomUp), dst = Blank(16, 40, !bottomUp);
      ASSERT_EQ(step.Execute(ORVA::PROC_BEGIN, &src, &dst, nullptr), 0) << c.name;
      // Quarter k lands at row P_k, in either direction; every other row is the fill value.
      std::vector<int> owner(40, -1);
      // Maps each output row to its source row, with -1 for rows no stripe covers. For the
      // ascending list, k = 1 and j = 2 give row 10 + 2 = 12, which shows source row 1 * 4 + 2 =
      // 6.
      for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 4; ++j) owner[size_t(c.positions[size_t(k)] + j)] = k * 4 + j;
      for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 16; ++x)
          EXPECT_EQ(dst.GetLine(y)[x], owner[size_t(y)] < 0 ? 42 : src.GetLine(owner[size_t(y)])[x])
              << c.name << " " << y << "," << x;
    }
  }
}

TEST(OpticalAdjustment, RefusesFramesOfAnotherShape) {
  device_io_test::ScriptedTransport comm;
  const char* hex[4] = {"0", "8", "10", "18"};  // rows 0, 8, 16, 24
  for (int i = 0; i < 4; ++i) comm.script["js " + std::to_string(i)] = {0, 0, hex[i]};
  ImgProcStep_OpticalAdjustment_FW step(&comm, SIZE{16, 40}, 2, 4, 4, false, 42);
  // The stripes need 4 * 4 = 16 source rows. Heights 20 and 12 also divide by four, so
  // divisibility alone must not be enough. Init accepts each size; the refusal is left to Execute.
  struct Case {
    const char* name;
    int32_t w, h;
  } cases[] = {{"taller source", 16, 20}, {"shorter source", 16, 12}, {"not four stripes", 16, 18}};
  for (const auto& c : cases) {
    const SIZE input{c.w, c.h};
    ASSERT_EQ(step.Init(&input), 0);
    Img8Bit src = Frame(c.w, c.h, false), dst = Blank(16, 40);
    EXPECT_EQ(step.Execute(ORVA::PROC_BEGIN, &src, &dst, nullptr), ORVA::ERR_IMG_PROCESSING) << c.name;
    step.Exit();
  }
  // This frame has the right shape, but the loop's last Exit left the step uninitialized, and that
  // is reported even for PROC_ABORT.
  Img8Bit src = Frame(16, 16, false), dst = Blank(16, 40);
  EXPECT_EQ(step.Execute(ORVA::PROC_ABORT, &src, &dst, nullptr), ORVA::ERR_NOT_INITIALIZED);
}

}  // namespace
}  // namespace correction_test
