/*
 * Checks which part of a new frame the flexible roll merge copies into the result image, for
 * columns and for rows. The result starts at 255 and the second frame is filled with 7, so the
 * copied range can be read straight from the pixels.
 */
#include <gtest/gtest.h>

#include "processing/rolling/RollMerge_Flex.h"
#include "roll_test_util.h"

namespace rolltest {
namespace {

// Columns [first, last] of row 0 that the merge copied from the frame (value 7) into the result.
std::pair<int, int> CopiedColumns(const Img8Bit& result) {
  // Both stay -1 when nothing was copied.
  int first = -1, last = -1;
  for (int x = 0; x < result.GetWidth(); ++x)
    if (result.GetLine(0)[x] == 7) {
      if (first < 0) first = x;
      last = x;
    }
  return {first, last};
}

TEST(RollMergeFlex, RangesAheadOfTheCentre) {
  // The overlap of 30 is added for direction 0 and subtracted for direction 1: 412.6 + 30 starts
  // at column 442, and 412.2 - 30 = 382.2 ends at 383. Results beyond the image are clamped, 820
  // to 799 and -20 to 0, so one column is still copied. Direction 2 copies the full width.
  struct Case {
    int32_t direction;
    double position;
    int first, last;
  } cases[] = {
      {0, 412.6, 442, 799}, {1, 412.2, 0, 383}, {0, 790, 799, 799}, {1, 10, 0, 0}, {2, 400, 0, 799},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.direction << " " << c.position);
    Img8Bit result = Frame(800, 4, 255);
    Img8Bit first = Frame(800, 4, 255), frame = Frame(800, 4, 7);
    const int32_t overlap = 30;
    RollMerge_Flex_Horz merge(&result, &overlap);
    ASSERT_TRUE(merge.SetMergeDirection(c.direction));
    ASSERT_EQ(merge.MergeImg(&first, nullptr, 0.0, 0.0), 0);  // the first frame is copied whole
    // The direction is fixed once the first frame has been merged.
    EXPECT_FALSE(merge.SetMergeDirection(c.direction == 0 ? 1 : 0));
    ASSERT_EQ(merge.MergeImg(&frame, nullptr, c.position, 0.0), 0);
    EXPECT_EQ(CopiedColumns(result), std::make_pair(c.first, c.last));
  }
}

TEST(RollMergeFlex, VerticalMergeRefreshesRows) {
  Img8Bit result = Frame(4, 600, 255), first = Frame(4, 600, 255), frame = Frame(4, 600, 7);
  const int32_t overlap = 30;
  RollMerge_Flex_Vert merge(&result, &overlap);
  merge.SetMergeDirection(0);
  merge.MergeImg(&first, nullptr, 0.0, 0.0);
  merge.MergeImg(&frame, nullptr, 100.2, 0.0);
  // 100.2 + 30 = 130.2 makes row 130 the first one refreshed; row 129 keeps the old value.
  EXPECT_EQ(result.GetLine(129)[0], 255);
  EXPECT_EQ(result.GetLine(130)[0], 7);
  EXPECT_EQ(result.GetLine(599)[3], 7);
}

}  // namespace
}  // namespace rolltest
