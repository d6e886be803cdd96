// The firmware correctors: the commands each sends for its correction image, its polling of the
// finished bit, and the dark shutter that never stays behind.
#include <gtest/gtest.h>

#include "ExposureFakes.h"
#include "channel/BackgroundCorrectorHW.h"

namespace ORVA {
namespace {

using exposure_test::Firmware;
using Commands = std::vector<std::string>;

TEST(BackgroundCorrectorHW, PollsUntilTheFinishedBit) {
  Firmware fw;
  // Two polls answer unfinished and the third finished, hence three "avg". The argument 0x10 goes
  // out in hex without a prefix.
  fw.avgPolls = 2;
  BackgroundCorrectorHW c(nullptr, "SN0001", &fw);
  EXPECT_EQ(0, c.TakeNewCorrImage(0x10));
  EXPECT_EQ((Commands{"cor 10", "avg", "avg", "avg"}), fw.commands());
}

TEST(BackgroundCorrectorHW, NeverFinishedTimesOutAndAFailedPollEndsAtOnce) {
  Firmware fw;
  // A count no test run can reach, so the loop can end only by its time limit, which SetTiming
  // cuts down to keep the test short.
  fw.avgPolls = 1 << 30;
  BackgroundCorrectorHW c(nullptr, "SN0001", &fw);
  c.SetTiming(30, 1);
  EXPECT_EQ(ERR_COMMAND_TIMEOUT, c.TakeNewCorrImage(0));
  EXPECT_EQ(BackgroundCorrectorHW::kTimeoutMs, 60000);

  // A refused poll ends the wait after a single "avg" instead of running into the timeout.
  Firmware refused;
  refused.refuse["avg"] = 1;
  BackgroundCorrectorHW d(nullptr, "SN0001", &refused);
  EXPECT_EQ(ERR_COMMAND_FAILED, d.TakeNewCorrImage(0));
  EXPECT_EQ((Commands{"cor 0", "avg"}), refused.commands());
  // Clearing the list isolates the second call. "avg" is still refused, but "cor 20" fails first
  // and no poll is sent.
  refused.sent.clear();
  refused.refuse["cor 20"] = 1;
  EXPECT_EQ(ERR_COMMAND_FAILED, d.TakeNewCorrImage(0x20));
  EXPECT_EQ((Commands{"cor 20"}), refused.commands());
}

// Correction modes 1, 2 and 4 ask for their image with "cor" 0, 10 and 20. A test image mode of 4
// is added to the opening 2, giving "cor 6", and in that row the image is requested with "cor 4",
// without the 10 of correction mode 2.
TEST(SlopeImageCorrectorHW, ImageModePerCorrectionMode) {
  struct Case {
    int32_t correctionMode, testImageMode;
    Commands commands;
  } cases[] = {
      {1, 0, {"cor 2", "cor 0", "avg", "avg"}},
      {2, 0, {"cor 2", "cor 10", "avg", "avg"}},
      {4, 0, {"cor 2", "cor 20", "avg", "avg"}},
      {2, 4, {"cor 6", "cor 4", "avg", "avg"}},
  };
  for (const Case& c : cases) {
    // The trace number joins both modes as decimal digits, so 24 is correction mode 2 with test
    // image mode 4.
    SCOPED_TRACE(c.correctionMode * 10 + c.testImageMode);
    Firmware fw;
    SlopeImageCorrectorHW slope(nullptr, "SN0001", &fw);
    EXPECT_EQ(0, slope.CreateSlopeImage(nullptr, c.correctionMode, c.testImageMode));
    EXPECT_EQ(c.commands, fw.commands());
  }
}

// Here test image mode 4 is added to each "cor" value: 2 becomes 6 and 10 becomes 14. A refused
// "cor 2" does not stop the sequence, while a refused "sdi" ends it at once, so "ctp 2" is sent
// only after "sdi 0" was accepted.
TEST(OffsetImageCorrectorHW, SdiCtpSequence) {
  struct Case {
    int32_t testImageMode;
    const char* refuse;
    StatusCode result;
    Commands commands;
  } cases[] = {
      {0, "", 0, {"cor 2", "sdi 1", "cor 10", "avg", "avg", "cor 2", "sdi 0", "ctp 2"}},
      {4, "", 0, {"cor 6", "sdi 1", "cor 14", "avg", "avg", "cor 6", "sdi 0", "ctp 2"}},
      {0, "cor 2", 0, {"cor 2", "sdi 1", "cor 10", "avg", "avg", "cor 2", "sdi 0", "ctp 2"}},  // ignored
      {0, "sdi 1", ERR_COMMAND_FAILED, {"cor 2", "sdi 1"}},
      {0, "sdi 0", ERR_COMMAND_FAILED, {"cor 2", "sdi 1", "cor 10", "avg", "avg", "cor 2", "sdi 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refuse);
    Firmware fw;
    fw.refuse[c.refuse] = 2;
    OffsetImageCorrectorHW_sdi_ctp offset(nullptr, "SN0001", &fw);
    EXPECT_EQ(c.result, offset.CreateOffsetImage(nullptr, c.testImageMode));
    EXPECT_EQ(c.commands, fw.commands());
  }
}

// The first "psh" reads the shutter, 12c or 300, and that value is what the last command writes
// back. A refused "psh c" still triggers the restore, but a refused read does not, since there is
// no value to return to. After a failed image or poll the second "cor 2" and "ofc 1" are skipped
// and only the shutter is put back.
TEST(OffsetImageCorrectorHW, DarkShutterIsRestoredOnEveryWayOut) {
  struct Case {
    const char* refuse;
    StatusCode result;
    Commands commands;
  } cases[] = {
      {"", 0, {"cor 2", "psh", "psh c", "cor 20", "avg", "avg", "cor 2", "ofc 1", "psh 12c"}},
      {"cor 20", ERR_COMMAND_FAILED, {"cor 2", "psh", "psh c", "cor 20", "psh 12c"}},
      {"avg", ERR_COMMAND_FAILED, {"cor 2", "psh", "psh c", "cor 20", "avg", "psh 12c"}},
      {"ofc 1",
       ERR_COMMAND_FAILED,
       {"cor 2", "psh", "psh c", "cor 20", "avg", "avg", "cor 2", "ofc 1", "psh 12c"}},
      {"psh c", ERR_COMMAND_FAILED, {"cor 2", "psh", "psh c", "psh 12c"}},
      {"psh", ERR_COMMAND_FAILED, {"cor 2", "psh"}},  // nothing changed yet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refuse);
    Firmware fw;
    Shutter shutter(&fw, {"psh", 1000, 226, 227, 0, 0, 0, 0});
    fw.refuse[c.refuse] = 1;
    // The last argument is the dark shutter, 12, sent as "psh c".
    OffsetImageCorrectorHW_Shutter_ofc offset(nullptr, "SN0001", &fw, &shutter, 12);
    EXPECT_EQ(c.result, offset.CreateOffsetImage(nullptr, 0));
    EXPECT_EQ(c.commands, fw.commands());
    // This checks the value the fake holds, not just the commands, and so also covers the case
    // that ends before any restore.
    EXPECT_EQ(0x12cu, fw.shutter);
  }
}

}  // namespace
}  // namespace ORVA
