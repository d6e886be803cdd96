// Step parameters through the text archive and by id: what goes in comes out, what is refused
// changes nothing.
#include <gtest/gtest.h>

#include "foundation/Archive_StringMapRandomAccess.h"
#include "processing/ImgProcStep_AverageImages_SW.h"
#include "processing/ImgProcStep_FillArea_SW.h"
#include "processing/ImgProcStep_PixelSlopeOffsetCorr_SW.h"
#include "step_test_frames.h"

namespace step_test {
namespace {

const SIZE kFrame{32, 16};

// The entries pass through the Write method of the parameter class, so the keys and number texts
// in the archive are its own and not spelled out by the tests.
Archive_StringMapRandomAccess ArchiveOf(const std::vector<PixelSlopeOffsetCorrEntry>& entries) {
  PixelSlopeOffsetCorr_Params params;
  params.Entries() = entries;
  Archive_StringMapRandomAccess archive(5, 10);
  params.Write(archive);
  return archive;
}

TEST(PixelSlopeOffsetParameters, RoundTripTable) {
  // The list covers no entry, one entry and several. Position (31, 15) is the last pixel of the
  // 32x16 frame, and slope 0 with offset 0 is accepted, while slope 0 with offset 12 is refused in
  // the next test.
  const std::vector<std::vector<PixelSlopeOffsetCorrEntry>> lists = {
      {},
      {Entry(1, 2, 3, 0, 0.5, -10)},
      {Entry(0, 0, 1, 1, 1.25, 3.5), Entry(31, 15, 100, 7, -2.0, 0.0), Entry(4, 4, 2, 0, 0.0, 0.0)},
  };
  for (const auto& list : lists) {
    SCOPED_TRACE(list.size());
    ImgProcStep_PixelSlopeOffsetCorr_SW step(2);
    ASSERT_EQ(0, step.Init(&kFrame));
    Archive_StringMapRandomAccess in = ArchiveOf(list);
    ASSERT_EQ(0, step.SetParameters(in, false));
    Archive_StringMapRandomAccess out(5, 10);
    ASSERT_EQ(0, step.GetParameters(out));
    // Equal texts alone would not show that the numbers were parsed correctly, so the entries held
    // by the step are compared as well.
    EXPECT_EQ(in.GetValues(), out.GetValues());
    EXPECT_EQ(list, step.GetCorrections().Entries());
  }
}

TEST(PixelSlopeOffsetParameters, RefusalsChangeNothing) {
  Archive_StringMapRandomAccess missingKey = ArchiveOf({Entry(1, 1, 1, 0, 1, 0), Entry(2, 2, 1, 0, 1, 0)});
  // The key is present but its text is no number, so reading must fail on the value and not on a
  // missing key.
  missingKey.SetString("SLOPE00001", "not a number");
  struct Case {
    const char* name;
    Archive_StringMapRandomAccess archive;
    bool dryRun;
    StatusCode expected;
    // Number of pixel positions that the verification details must name. An unreadable entry names
    // none, although its code is the same -660.
    size_t invalidPixels;
  } cases[] = {
      {"dry run", ArchiveOf({Entry(5, 5, 1, 0, 1, 0)}), true, 0, 0},
      {"slope 0 with an offset", ArchiveOf({Entry(1, 1, 1, 0, 1, 0), Entry(7, 3, 1, 0, 0.0, 12)}), false,
       -660, 1},
      {"unreadable entry", missingKey, false, -660, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImgProcStep_PixelSlopeOffsetCorr_SW step(1);
    ASSERT_EQ(0, step.Init(&kFrame));
    // A known entry goes in first. A refusal that emptied the list would show up just as clearly
    // as one that took over the new entries.
    Archive_StringMapRandomAccess before = ArchiveOf({Entry(9, 9, 2, 1, 2, 1)});
    ASSERT_EQ(0, step.SetParameters(before, false));
    // The dry run returns 0 like a real success, so only the comparison of the entries below tells
    // the two apart.
    EXPECT_EQ(c.expected, step.SetParameters(c.archive, c.dryRun));
    EXPECT_EQ((std::vector<PixelSlopeOffsetCorrEntry>{Entry(9, 9, 2, 1, 2, 1)}),
              step.GetCorrections().Entries());

    Archive_StringMapRandomAccess details;
    // Verification has no dry-run flag, yet it must reach the same code as SetParameters for the
    // same archive.
    EXPECT_EQ(c.expected, step.VerifyParameters(c.archive, details));
    ParameterVerificationDetails read;
    ASSERT_EQ(0, read.Read(details));
    EXPECT_EQ(c.expected, read.GetErrorCode());
    // This has to stop the test on a mismatch, because element 0 is read below and an empty list
    // has none.
    ASSERT_EQ(c.invalidPixels, read.GetInvalidPixels().size());
    if (c.invalidPixels) {
      // Only (7, 3) has slope 0 with an offset. The valid entry at (1, 1) comes first in the
      // archive and must not be reported.
      EXPECT_EQ(7.0, read.GetInvalidPixels()[0].x);
      EXPECT_EQ(3.0, read.GetInvalidPixels()[0].y);
    }
    EXPECT_EQ(1u, step.GetCorrections().Entries().size());
  }
}

TEST(PixelSlopeOffsetParameters, NeedInitAndEveryInitStartsEmpty) {
  ImgProcStep_PixelSlopeOffsetCorr_SW step(1);
  Archive_StringMapRandomAccess archive = ArchiveOf({Entry(1, 1, 1, 0, 1, 0)});
  Archive_StringMapRandomAccess details;
  // The same archive is accepted after Init below, so the refusal here can only come from the
  // missing Init.
  EXPECT_EQ(ERR_CHANNEL_NOT_INITIALIZED, step.SetParameters(archive, false));
  EXPECT_EQ(ERR_CHANNEL_NOT_INITIALIZED, step.VerifyParameters(archive, details));
  ASSERT_EQ(0, step.Init(&kFrame));
  ASSERT_EQ(0, step.SetParameters(archive, false));
  // The same object is used again: it holds one entry before Exit and must hold none after the
  // second Init.
  step.Exit();
  ASSERT_EQ(0, step.Init(&kFrame));
  EXPECT_TRUE(step.GetCorrections().Entries().empty());
}

TEST(FillAreaParameters, ReadOnlyByIdTable) {
  struct Case {
    int32_t type, delta;
    uint8_t value;
    const char* typeName;
  } cases[] = {{FILL_BOTTOM_ROWS, 50, 255, "FILL_BOTTOM_ROWS"},
               {FILL_TOP_ROWS, 25, 0, "FILL_TOP_ROWS"},
               {FILL_LEFT_COLUMNS, 3, 7, "FILL_LEFT_COLUMNS"},
               {FILL_RIGHT_COLUMNS, 4, 128, "FILL_RIGHT_COLUMNS"},
               {0, -2, 1, "FILL_TYPE_UNKOWN"}};
  // The last row shows that Init accepts type 0 and a negative delta. The type is then reported by
  // a fallback name, whose spelling must match the step's text exactly.
  for (const Case& c : cases) {
    ImgProcStep_FillArea_SW step(c.type, c.delta, c.value);
    std::string text;
    EXPECT_EQ(ERR_CHANNEL_NOT_INITIALIZED, step.GetParameter(FILLAREA_CONFIG_DELTA, text));
    ASSERT_EQ(0, step.Init(&kFrame));
    ASSERT_EQ(0, step.GetParameter(FILLAREA_CONFIG_FILLTYPE, text));
    EXPECT_EQ(c.typeName, text);
    ASSERT_EQ(0, step.GetParameter(FILLAREA_CONFIG_DELTA, text));
    EXPECT_EQ(std::to_string(c.delta), text);
    ASSERT_EQ(0, step.GetParameter(FILLAREA_CONFIG_FILLVALUE, text));
    // std::to_string turns the uint8_t into an int, so 255 is expected as the text "255" and not
    // as a single character.
    EXPECT_EQ(std::to_string(c.value), text);
    // An id of another step and a write to an own id are refused with different codes.
    EXPECT_EQ(ERR_INVALID_PARAM_VALUE, step.GetParameter(AVERAGE_IMAGES_IMAGE_COUNT, text));
    EXPECT_EQ(ERR_NOT_SUPPORTED, step.SetParameter(FILLAREA_CONFIG_DELTA, "3"));
  }
}

TEST(AverageImagesParameters, CountTable) {
  struct Case {
    const char* text;
    StatusCode expected;
    const char* after;
  } cases[] = {{"256", 0, "256"}, {"1", 0, "1"}, {"7", 0, "7"},   {"257", -1, "2"}, {"0", -1, "2"},
               {"-1", -1, "2"},   {"", -1, "2"}, {"3x", -1, "2"}, {" 3", -1, "2"},  {"99999999999", -1, "2"}};
  // Counts 1 and 256 are accepted, 0 and 257 are not. The text must be a number from end to end,
  // so "3x" and " 3" fail too. After a refusal the count is still the 2 given to the constructor.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ImgProcStep_AverageImages_SW step(2, true);
    ASSERT_EQ(0, step.Init(&kFrame));
    EXPECT_EQ(c.expected, step.SetParameter(AVERAGE_IMAGES_IMAGE_COUNT, c.text));
    std::string text;
    ASSERT_EQ(0, step.GetParameter(AVERAGE_IMAGES_IMAGE_COUNT, text));
    EXPECT_EQ(c.after, text);
    EXPECT_EQ(ERR_INVALID_PARAM_VALUE, step.SetParameter(FILLAREA_CONFIG_DELTA, "3"));
    // The configured count returns with the next Init.
    step.Exit();
    ASSERT_EQ(0, step.Init(&kFrame));
    ASSERT_EQ(0, step.GetParameter(AVERAGE_IMAGES_IMAGE_COUNT, text));
    EXPECT_EQ("2", text);
  }
}

// A new count starts a new, empty average.
TEST(AverageImagesParameters, NewCountStartsAnEmptyAverage) {
  // With a count of 1 the first frame already completes the average, so Execute returns 0 at once.
  ImgProcStep_AverageImages_SW step(1, true);
  const SIZE frame{4, 4};
  ASSERT_EQ(0, step.Init(&frame));
  Img8Bit src, dst;
  src.Alloc(frame, false);
  dst.Alloc(frame, false);
  src.Fill(10);
  ASSERT_EQ(0, step.Execute(PROC_BEGIN, &src, &dst, nullptr));
  ASSERT_EQ(0, step.SetParameter(AVERAGE_IMAGES_IMAGE_COUNT, "2"));
  // PROC_NEXT does not ask for a restart, so only the new count can cause one. If the earlier
  // frame still counted, this would be frame two of two and return 0. Instead it is one of two,
  // and the next call completes the average.
  EXPECT_EQ(WRN_NEED_MORE_INPUT_IMAGES, step.Execute(PROC_NEXT, &src, &dst, nullptr));
  EXPECT_EQ(0, step.Execute(PROC_NEXT, &src, &dst, nullptr));
}

}  // namespace
}  // namespace step_test
