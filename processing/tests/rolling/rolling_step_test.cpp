#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "foundation/TraceChannel.h"
#include "processing/rolling/ImgProcStep_FingerprintRolling_SW.h"
#include "processing/rolling/RollMethods.h"
#include "roll_test_util.h"
#include "viewer.h"

namespace {

using namespace rolltest;
using namespace ORVA;
using sim::scene::RollPlan;
using sim::scene::Surface;

// The maps of a 500 ppi horizontal roll mode and of a vertical one.
const std::map<int32_t, int32_t> kHorizontal500{{1, 6}, {3, 5}};
const std::map<int32_t, int32_t> kVertical500{{2, 8}};

Img8Bit FingerAt(double x) {
  Img8Bit f = Frame(1000, 300);
  const int32_t l = int32_t(x) - 20;
  Block(f, l, 50, l + 40, 249);
  return f;
}

struct Stepper {
  ImgProcStep_FingerprintRolling_SW step;
  Img8Bit dst;
  ImgProcMetaInfo meta;
  ImgProcCtrl next = PROC_BEGIN;
  Stepper(int selector, const std::map<int32_t, int32_t>& map, bool alt = false, SIZE size = SIZE{1000, 300})
      : step(selector, map, alt), dst(Frame(size.cx, size.cy)) {
    EXPECT_EQ(step.Init(&size), 0);
  }
  // Sends the frame as the capture worker would: PROC_NEXT after 602, else PROC_RESTART.
  StatusCode Feed(Img8Bit frame, double elapsed) { return FeedThis(frame, elapsed); }
  StatusCode FeedThis(Img8Bit& frame, double elapsed) {
    meta = ImgProcMetaInfo();
    meta.elapsed = elapsed;
    meta.properties["HardwareImageNumber"] = "L7";  // an earlier step's entry
    const StatusCode r = step.Execute(next, &frame, &dst, &meta);
    next = r == WRN_NEED_MORE_INPUT_IMAGES ? PROC_NEXT : PROC_RESTART;
    return r;
  }
  int32_t Int(const char* key) {
    int32_t v = -99999;
    EXPECT_TRUE(ImgProps_GetInt(meta.properties, v, key)) << key;
    return v;
  }
  bool Bool(const char* key) {
    bool v = false;
    EXPECT_TRUE(ImgProps_GetBool(meta.properties, v, key)) << key;
    return v;
  }
};

TEST(RollingStep, SelectorMissingFromTheMapFailsInit) {
  ImgProcStep_FingerprintRolling_SW step(2, kHorizontal500, false);
  const SIZE s{100, 100};
  EXPECT_EQ(step.Init(&s), ERR_INVALID_PARAM_VALUE);
  EXPECT_FALSE(step.IsInitialized());
  std::string v;
  EXPECT_EQ(step.SetParameter(ROLL_CONFIG_START_AREA_LEFT, "25"), ERR_CHANNEL_NOT_INITIALIZED);
  EXPECT_EQ(step.GetParameter(ROLL_CONFIG_ROLL_METHOD_TYPE, v), ERR_CHANNEL_NOT_INITIALIZED);
  ImgProcStep_FingerprintRolling_SW bad(1, {{1, 9}}, false);
  EXPECT_EQ(bad.Init(&s), ERR_INVALID_PARAM_VALUE);
}

TEST(RollingStep, SwitchingTheRollMethodById) {
  Stepper s(3, kHorizontal500);
  IRollMethod* const leastError = s.step.GetRollMethod();
  ASSERT_NE(dynamic_cast<RollMethod_LeastError_500ppi*>(leastError), nullptr);
  struct Case {
    const char* value;
    bool rebuilt;
    const char* selector;
  } cases[] = {
      {"3", false, "3"},  // already in use: no rebuild
      {"2", false, "3"},  // not in the map
      {"5", false, "3"},  // outside 1 to 4
      {"x", false, "3"},  // does not parse
      {"1", true, "1"},
  };
  IRollMethod* current = leastError;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(s.step.SetParameter(ROLL_CONFIG_ROLL_METHOD_TYPE, c.value), 0);
    EXPECT_EQ(s.step.GetRollMethod() != current, c.rebuilt);
    current = s.step.GetRollMethod();
    std::string v;
    EXPECT_EQ(s.step.GetParameter(ROLL_CONFIG_ROLL_METHOD_TYPE, v), 0);
    EXPECT_EQ(v, c.selector);
  }
  EXPECT_NE(dynamic_cast<RollMethod_Flex_500ppi*>(current), nullptr);
  EXPECT_TRUE(s.step.IsInitialized());
}

TEST(RollingStep, ParametersByIdAndTheirArchiveForm) {
  Stepper flex(1, kHorizontal500), le(3, kHorizontal500);
  std::string v;
  // The local shift size exists only for the least-error methods.
  EXPECT_EQ(flex.step.SetParameter(ROLL_CONFIG_LER_LOCALSHIFT_SIZE, "100"), ERR_INVALID_PARAM_VALUE);
  EXPECT_EQ(flex.step.GetParameter(ROLL_CONFIG_LER_LOCALSHIFT_SIZE, v), ERR_INVALID_PARAM_VALUE);
  EXPECT_EQ(le.step.SetParameter(ROLL_CONFIG_LER_LOCALSHIFT_SIZE, "100"), 0);
  EXPECT_EQ(le.step.GetParameter(ROLL_CONFIG_LER_LOCALSHIFT_SIZE, v), 0);
  EXPECT_EQ(v, "100");
  EXPECT_EQ(dynamic_cast<RollMethod_LeastErrorArc*>(le.step.GetRollMethod())->mergeParams.localShiftSize,
            100);

  EXPECT_EQ(flex.step.SetParameter(ROLL_CONFIG_START_AREA_LEFT, "25"), 0);
  EXPECT_EQ(flex.step.GetParameter(ROLL_CONFIG_START_AREA_LEFT, v), 0);
  EXPECT_EQ(v, "25");
  EXPECT_DOUBLE_EQ(dynamic_cast<RollMethod_FlexArc*>(flex.step.GetRollMethod())->trackerParams.startAreaLeft,
                   0.25);
  EXPECT_EQ(flex.step.GetParameter(ROLL_CONFIG_START_AREA_RIGHT, v), 0);
  EXPECT_EQ(v, "50");
  EXPECT_EQ(flex.step.GetParameter(ROLL_CONFIG_RESTRICT_START_POS, v), 0);
  EXPECT_EQ(v, "true");
  EXPECT_EQ(flex.step.SetParameter(ROLL_CONFIG_START_AREA_RIGHT, "abc"), 0);  // does not parse: unchanged
  EXPECT_EQ(flex.step.GetParameter(ROLL_CONFIG_START_AREA_RIGHT, v), 0);
  EXPECT_EQ(v, "50");
  EXPECT_EQ(flex.step.SetParameter(FILLAREA_CONFIG_DELTA, "1"), ERR_INVALID_PARAM_VALUE);
}

TEST(RollingStep, ParametersAreRefusedWhileARollIsUnderWay) {
  Stepper s(1, kHorizontal500);
  ASSERT_EQ(s.Feed(FingerAt(300), 0.0), WRN_NEED_MORE_INPUT_IMAGES);
  for (ImgProcStepParam id : {ROLL_CONFIG_ROLL_METHOD_TYPE, ROLL_CONFIG_RESTRICT_START_POS,
                              ROLL_CONFIG_START_AREA_LEFT, ROLL_CONFIG_START_AREA_RIGHT})
    EXPECT_EQ(s.step.SetParameter(id, "1"), ERR_CAPTURE_IN_PROGRESS) << id;
  ASSERT_EQ(s.step.Execute(PROC_ABORT, nullptr, nullptr, nullptr), ERR_INVALID_PARAM_VALUE);
  EXPECT_FALSE(s.step.GetRollMethod()->IsProcessing());
  EXPECT_EQ(s.step.SetParameter(ROLL_CONFIG_START_AREA_LEFT, "40"), 0);
}

TEST(RollingStep, SingleFrameModeEndsEveryFrame) {
  Stepper s(1, kHorizontal500);
  EXPECT_EQ(s.step.SetParameter(ROLL_CONFIG_START_AREA_LEFT, "0"), 0);
  EXPECT_FALSE(s.step.IsSingleFrameMode());
  EXPECT_EQ(s.step.SetParameter(ROLL_CONFIG_START_AREA_RIGHT, "1"), 0);
  EXPECT_TRUE(s.step.IsSingleFrameMode());
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s.Feed(FingerAt(300 + 10 * i), i * 0.04), STATUS_OK);
    EXPECT_FALSE(s.Bool("PlatenCleared"));
    EXPECT_EQ(s.dst.GetLine(100)[300 + 10 * i], kDark);  // the frame itself
  }
}

TEST(RollingStep, RestartReplaysTheQueuedFramesAtTheirInterval) {
  struct Case {
    int queued;
    double expectedRollTime;
  } cases[] = {{0, 0.0}, {1, 0.0}, {2, 0.080}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queued);
    Stepper s(1, kHorizontal500);
    s.Feed(FingerAt(300), 1.00);  // the capture run starts (PROC_BEGIN)
    if (c.queued >= 2) s.Feed(FingerAt(300), 1.04);
    // A restart at 5.0 s replays what the queue holds, then the new frame.
    s.next = c.queued == 0 ? PROC_BEGIN : PROC_RESTART;
    s.Feed(FingerAt(300), 5.0);
    EXPECT_NEAR(5.0 - s.step.GetStartTime(), c.expectedRollTime, 1e-9);
  }
}

// A frame of which no copy can be made, as when memory runs out: its pixels claim no bit depth.
class Uncopyable : public Img8Bit {
 public:
  explicit Uncopyable(const Img8Bit& frame) : Img8Bit(frame) { ibpp = 0; }
};

// The frame ends its roll (the roll method cannot keep it either) and takes no place in the
// queue: the restart replays only the frame before it.
TEST(RollingStep, AFrameThatCannotBeQueuedIsNotReplayed) {
  Stepper s(1, kHorizontal500);
  ASSERT_EQ(s.Feed(FingerAt(300), 1.00), WRN_NEED_MORE_INPUT_IMAGES);
  Uncopyable frame(FingerAt(300));
  ASSERT_EQ(s.FeedThis(frame, 1.04), ERR_ROLL_PROC);
  EXPECT_EQ(s.Feed(FingerAt(300), 5.0), WRN_NEED_MORE_INPUT_IMAGES);
  EXPECT_DOUBLE_EQ(s.step.GetStartTime(), 5.0);  // one frame replayed
}

// A new roll starts with the frame after the one that ended the previous roll, and its first two
// frames are the last two of the previous roll.
TEST(RollingStep, NextRollBeginsWithTheLastTwoFramesOfTheRollBefore) {
  Stepper s(1, kHorizontal500);
  ASSERT_EQ(s.step.SetParameter(ROLL_CONFIG_RESTRICT_START_POS, "false"), 0);
  const double xs[] = {300, 310, 320, 330};
  for (int i = 0; i < 4; ++i) ASSERT_EQ(s.Feed(FingerAt(xs[i]), i * 0.04), WRN_NEED_MORE_INPUT_IMAGES);
  ASSERT_EQ(s.Feed(FingerAt(322), 0.16), STATUS_OK);  // rolled back: the roll ends
  // 330 and 322 are replayed: the new roll has already started towards smaller x.
  ASSERT_EQ(s.Feed(FingerAt(314), 0.20), WRN_NEED_MORE_INPUT_IMAGES);
  EXPECT_EQ(s.Int("RollDirection"), 2);
}

TEST(RollingStep, AbortWithoutARollOnlyEmptiesTheQueue) {
  Stepper s(1, kHorizontal500);
  IRollMethod* m = s.step.GetRollMethod();
  EXPECT_EQ(s.step.Execute(PROC_ABORT, nullptr, nullptr, nullptr), ERR_INVALID_PARAM_VALUE);
  EXPECT_EQ(s.step.GetRollMethod(), m);
  EXPECT_TRUE(m->IsInitialized());
  s.next = PROC_RESTART;
  s.Feed(FingerAt(300), 2.0);
  EXPECT_DOUBLE_EQ(s.step.GetStartTime(), 2.0);  // nothing was replayed
}

// A replayed roll of the scene through the step: 602 while it rolls, then the merged image with
// the roll's properties, which replace whatever earlier steps wrote.
TEST(RollingStep, ReplayedRollGivesOneMergedImage) {
  struct Case {
    const char* name;
    int selector;
    std::map<int32_t, int32_t> map;
    Surface surface;
    bool alt;
    bool vertical;
    bool leastError;
  } cases[] = {
      {"least-error glass", 3, kHorizontal500, Surface::kGlass, false, false, true},
      {"least-error pad", 3, kHorizontal500, Surface::kPad, true, false, true},
      {"flexible glass", 1, kHorizontal500, Surface::kGlass, false, false, false},
      {"flexible vertical", 2, kVertical500, Surface::kGlass, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RollPlan plan;
    plan.vertical = c.vertical;
    plan.liftTopPx = c.vertical ? 0.0 : 24.0;
    std::vector<Img8Bit> frames = Replay(500, c.surface, plan, 480, 360);
    Stepper s(c.selector, c.map, c.alt, SIZE{480, 360});
    size_t i = 0;
    for (; i < frames.size(); ++i) {
      const StatusCode r = s.Feed(frames[i], i * 0.04);
      if (r != WRN_NEED_MORE_INPUT_IMAGES) {
        EXPECT_EQ(r, STATUS_OK);
        break;
      }
      EXPECT_EQ(s.meta.properties.count("HardwareImageNumber"), 0u);
    }
    EXPECT_EQ(i, plan.restFrames + plan.rollFrames);  // the lift ends it
    EXPECT_TRUE(s.Bool("PlatenCleared"));
    EXPECT_EQ(s.meta.properties.count("HardwareImageNumber"), 0u);
    EXPECT_EQ(s.Int("RollDirection"), c.vertical ? 3 : 1);
    EXPECT_GT(s.Int("RollDistance"), 0);
    EXPECT_LT(s.Int("TotalBoundsL"), s.Int("TotalBoundsR"));
    if (c.leastError) {
      for (const char* key : {"ShiftGlobalFwd", "ShiftGlobalRev", "ShiftGlobalVert", "ShiftLocalFwd",
                              "ShiftLocalRev", "ShiftLocalVert", "MaxDropDuration"})
        EXPECT_GE(s.Int(key), 0) << key;
      EXPECT_GT(s.Int("LiftTopDiff"), 0);  // the top edge rose off the platen in mid-roll
    }
    // The merged image holds the rolled finger from where it started to where it was lifted.
    const int32_t y = c.vertical ? 100 : 180, x0 = c.vertical ? 240 : 150, x1 = c.vertical ? 240 : 330;
    int dark = 0;
    for (int32_t x = x0; x <= x1; ++x) {
      const uint8_t v = c.vertical ? s.dst.GetLine(x)[y + 140] : s.dst.GetLine(y)[x];
      dark += v < (c.surface == Surface::kPad ? 160 : 192);
    }
    EXPECT_GT(dark, (x1 - x0 + 1) * 9 / 10 - (c.vertical ? 1 : 0)) << c.name;
  }
}

TEST(RollingStep, CsvLines) {
  Stepper s(3, kHorizontal500);
  EXPECT_EQ(s.step.CsvHeaderLine(), "'status';'folder';");
  ImgProps p;
  EXPECT_EQ(s.step.CsvResultLine(ROLL_COMPLETE, p), "0;'(not saved)';");
  p["SequenceFolder"] = "Sd:/rolls/7";
  EXPECT_EQ(s.step.CsvResultLine(ROLL_PATH_PARTLY_OUTSIDE, p), "667;'d:/rolls/7';");
}

void WriteIni(const std::string& text) {
  const std::string path = std::string(std::getenv("XDG_CONFIG_HOME")) + "/Velmora/TTrace.ini";
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::trunc) << text;
}

// The trace settings are read when a capture begins, not for every frame.
TEST(RollingStep, TraceSettingsAreReadOncePerCapture) {
  WriteIni("[ORVA_Channel]\nFILTER=0\n");
  Stepper s(1, kHorizontal500);
  s.Feed(FingerAt(300), 0.0);
  EXPECT_EQ(s.step.GetCsvTraceMask(), 0);
  WriteIni("[ORVA_Channel]\nFILTER=16\n");
  s.Feed(FingerAt(300), 0.04);
  s.Feed(FingerAt(300), 0.08);
  EXPECT_EQ(s.step.GetCsvTraceMask(), 0);
  s.next = PROC_BEGIN;
  s.Feed(FingerAt(300), 0.12);
  EXPECT_EQ(s.step.GetCsvTraceMask(), 16);
}

TEST(RollingStep, RollCsvLinesReachTheTraceViewer) {
  ftest::Viewer viewer;
  ASSERT_TRUE(viewer.IsValid());
  WriteIni("[ORVA_Channel]\nFILTER=16\n");
  Stepper s(1, kHorizontal500);
  s.step.SetParameter(ROLL_CONFIG_START_AREA_LEFT, "0");
  s.step.SetParameter(ROLL_CONFIG_START_AREA_RIGHT, "1");
  s.Feed(FingerAt(300), 0.0);
  bool header = false, result = false;
  for (int i = 0; i < 200 && !(header && result); ++i) {
    const std::string m = ftest::Narrow(viewer.Next(5000));
    if (m == "<none>") break;
    if (m.find("RollCSV") == std::string::npos) continue;
    header = header || m.find("'status';'folder';") != std::string::npos;
    result = result || m.find("0;'(not saved)';") != std::string::npos;
  }
  EXPECT_TRUE(header);
  EXPECT_TRUE(result);
}

}  // namespace
