/*
 * Feeds frames of known grey values to the floating average and checks the rounded mean over the
 * last N of them. No average is given until N frames are in; after that each new frame pushes out
 * the oldest. The first accepted frame fixes the size until Reset.
 */
#include <gtest/gtest.h>

#include "image/ImgFloatingAverage.h"
#include "test_images.h"

using test_images::Make8;

TEST(ImgFloatingAverage, AveragesTheLastNFrames) {
  ImgFloatingAverage avg(3);
  Img8Bit out = Make8(4, 2);
  const uint8_t values[] = {10, 20, 31, 100};
  for (int i = 0; i < 4; ++i) {
    Img8Bit frame = Make8(4, 2, i % 2 == 1, values[i]);
    // One pixel differs from the rest, so a sum shared between pixels would show. The storage
    // order also alternates from frame to frame.
    frame.GetLine(0)[0] = static_cast<uint8_t>(values[i] + 1);
    ASSERT_EQ(avg.AddImage(frame), 0);
    if (i < 2) {
      EXPECT_EQ(avg.GetAverage(out), -1);
    }
  }
  ASSERT_EQ(avg.GetAverage(out), 0);
  EXPECT_EQ(out.GetLine(1)[3], (20 + 31 + 100 + 1) / 3);  // frames 2 to 4, rounded
  EXPECT_EQ(out.GetLine(0)[0], (21 + 32 + 101 + 1) / 3);
  EXPECT_EQ(avg.GetFrameCount(), 3);
}

TEST(ImgFloatingAverage, RoundsAndRefusesOtherSizes) {
  ImgFloatingAverage avg(2);
  Img8Bit none;
  EXPECT_EQ(avg.AddImage(none), -1);
  ASSERT_EQ(avg.AddImage(Make8(5, 5, false, 1)), 0);
  // The refused frame must not count: the next one fills the window with 1 and 2.
  EXPECT_EQ(avg.AddImage(Make8(6, 5, false, 1)), -1);
  ASSERT_EQ(avg.AddImage(Make8(5, 5, false, 2)), 0);
  Img8Bit out = Make8(5, 5);
  ASSERT_EQ(avg.GetAverage(out), 0);
  EXPECT_EQ(out.GetLine(2)[2], 2);  // (3 + 1) / 2
  Img8Bit other = Make8(5, 4);
  EXPECT_EQ(avg.GetAverage(other), -1);
  EXPECT_EQ(avg.GetAverage(none), -1);

  avg.Reset();
  EXPECT_EQ(avg.GetFrameCount(), 0);
  ASSERT_EQ(avg.AddImage(Make8(6, 5, false, 9)), 0);
  ASSERT_EQ(avg.AddImage(Make8(6, 5, false, 9)), 0);
  Img8Bit six = Make8(6, 5);
  ASSERT_EQ(avg.GetAverage(six), 0);
  EXPECT_EQ(six.GetLine(4)[5], 9);
}

TEST(ImgFloatingAverage, SumStaysExactForLongRunsOfWhite) {
  // 257 * 255 = 65535, the largest 16-bit sum; the rounding term 128 takes it past 16 bits. The
  // last 43 frames also exercise replacement in a full window.
  ImgFloatingAverage avg(257);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(avg.AddImage(Make8(3, 3, false, 255)), 0);
  Img8Bit out = Make8(3, 3);
  ASSERT_EQ(avg.GetAverage(out), 0);
  EXPECT_EQ(out.GetLine(1)[1], 255);
}
