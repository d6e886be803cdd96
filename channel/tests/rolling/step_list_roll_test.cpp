// A replayed roll of the scene fed through a step list that holds the rolling step, the way the
// channel's capture worker drives it: process control 0 for the first frame of a capture, 2 after
// every 602, 1 after any other answer, the end of the capture sent to every step, the work image
// made bottom-up at the size the list reports before every frame (top-down frames, as the
// transport hands them out).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "channel/ImgProcStepList.h"
#include "channel/WorkImage.h"
#include "image/ImgProps.h"
#include "processing/ImgProcStep_CropImageDynamic_SW.h"
#include "processing/rolling/ImgProcStep_FingerprintRolling_SW.h"
#include "roll_test_util.h"
#include "scanner/EnumNames.h"

namespace {

using namespace ORVA;
using sim::scene::RollPlan;
using sim::scene::Surface;

constexpr int32_t kWidth = 480, kHeight = 360;
constexpr double kFrameTime = 0.04;
const std::map<int32_t, int32_t> kHorizontal500{{1, 6}, {3, 5}};

// The capture worker's side of the list.
struct Worker {
  ImgProcStepList& list;
  Img8Bit result;
  ImgProcMetaInfo meta;
  int32_t procCtrl = PROC_BEGIN;

  explicit Worker(ImgProcStepList& l) : list(l) {}
  void BeginCapture() { procCtrl = PROC_BEGIN; }
  StatusCode Feed(Img8Bit& frame) {
    SIZE size{0, 0};
    const StatusCode sized =
        list.GetOutputSize(SIZE{frame.GetWidth(), frame.GetHeight()}, &size, true, false);
    if (sized < 0) return sized;
    const StatusCode prepared = PrepareWorkImage(result, size);
    if (prepared < 0) return prepared;
    meta.elapsed = procCtrl == PROC_NEXT ? meta.elapsed + kFrameTime : 0.0;
    meta.properties.clear();
    const StatusCode r = list.Execute(procCtrl, &frame, &result, &meta, true, false);
    procCtrl = r == WRN_NEED_MORE_INPUT_IMAGES ? PROC_NEXT : PROC_RESTART;
    return r;
  }
  void EndCapture() { list.Finish(); }
  int32_t Int(const char* key) const {
    int32_t v = -99999;
    EXPECT_TRUE(ImgProps_GetInt(meta.properties, v, key)) << key;
    return v;
  }
  bool Bool(const char* key) const {
    bool v = false;
    EXPECT_TRUE(ImgProps_GetBool(meta.properties, v, key)) << key;
    return v;
  }
};

struct Roll {
  RollPlan plan;
  std::vector<Img8Bit> frames;
  std::vector<int> skin;  // the finger's grey value where it touched the platen, -1 elsewhere
  Roll() {
    plan.liftTopPx = 24.0;
    frames = rolltest::Replay(500, Surface::kGlass, plan, kWidth, kHeight);
    // Without slip every frame shows the same skin where it touches.
    skin.assign(size_t(kWidth) * kHeight, -1);
    for (const Img8Bit& f : frames)
      for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
          if (f.GetLine(y)[x] < 192) skin[size_t(y) * kWidth + x] = f.GetLine(y)[x];
  }
};

const Roll& TheRoll() {
  static const Roll roll;
  return roll;
}

// Feeds the frames until the list answers anything but 602; the number of frames it took.
size_t RollOnce(Worker& w, std::vector<Img8Bit> frames, StatusCode* final) {
  for (size_t i = 0; i < frames.size(); ++i) {
    *final = w.Feed(frames[i]);
    if (*final != WRN_NEED_MORE_INPUT_IMAGES) return i + 1;
  }
  return frames.size();
}

// The rolled print, columns offset.. of the skin: wherever the image shows the finger in its
// broad middle it shows the skin (a seam or a misplaced frame would not), and no rolled column
// has a gap of background there. (At the contact's rounded ends, and where its top lifts, the
// least-error merge blends across the seam.)
void ExpectSkin(const Img8Bit& image, int32_t offset, int32_t left, int32_t right) {
  const std::vector<int>& skin = TheRoll().skin;
  int finger = 0, mismatches = 0;
  for (int32_t y = kHeight / 2 - 110; y <= kHeight / 2 + 110; ++y)
    for (int32_t x = 0; x < image.GetWidth(); ++x) {
      const uint8_t v = image.GetLine(y)[x];
      if (v >= 192) continue;
      ++finger;
      if (skin[size_t(y) * kWidth + x + offset] != v) ++mismatches;
    }
  EXPECT_GT(finger, 0);
  EXPECT_LE(mismatches, finger / 200) << "of " << finger;
  for (int32_t x = left; x <= right; ++x)
    for (int32_t y = kHeight / 2 - 40; y <= kHeight / 2 + 40; ++y)
      ASSERT_LT(image.GetLine(y)[x - offset], 192) << x << "," << y;
}

TEST(StepListRoll, ReplayedRollGivesTheMergedPrint) {
  struct Case {
    const char* name;
    const char* selector;  // switched through the list
    bool crop;             // the dynamic crop after the rolling step
    bool leastError;
  } cases[] = {
      {"least-error", "3", false, true},
      {"least-error, cropped to the print", "3", true, true},
      {"flexible", "1", false, false},
  };
  const Roll& roll = TheRoll();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImgProcStepList list;
    ASSERT_EQ(list.AddStep(new ImgProcStep_FingerprintRolling_SW(3, kHorizontal500, false)), STATUS_OK);
    const SIZE window{300, kHeight};
    if (c.crop) {
      ASSERT_EQ(list.AddStep(new ImgProcStep_CropImageDynamic_SW(window)), STATUS_OK);
    }
    ASSERT_EQ(list.Init(SIZE{kWidth, kHeight}), STATUS_OK);
    ASSERT_EQ(list.SetParameter(IMGPROCSTEP_FINGERPRINT_ROLLING, ROLL_CONFIG_ROLL_METHOD_TYPE, c.selector),
              STATUS_OK);
    Worker w(list);
    std::vector<Img8Bit> frames = roll.frames;
    StatusCode r = STATUS_OK;
    size_t fed = 0;
    for (; fed < frames.size(); ++fed) {
      r = w.Feed(frames[fed]);
      if (r != WRN_NEED_MORE_INPUT_IMAGES) break;
      EXPECT_EQ(w.procCtrl, PROC_NEXT);
      // While the finger rests the caller sees the live frame.
      if (!c.crop && fed < roll.plan.restFrames) {
        EXPECT_EQ(w.result.GetLine(180)[100], frames[fed].GetLine(180)[100]);
      }
    }
    ASSERT_EQ(r, STATUS_OK);
    EXPECT_EQ(fed, roll.plan.restFrames + roll.plan.rollFrames);  // the first lifted frame ends it
    EXPECT_EQ(w.procCtrl, PROC_RESTART);
    EXPECT_TRUE(w.Bool("PlatenCleared"));
    EXPECT_EQ(w.Int("RollDirection"), 1);
    const int32_t left = w.Int("TotalBoundsL"), right = w.Int("TotalBoundsR");
    if (c.leastError) {
      EXPECT_GT(w.Int("LiftTopDiff"), 0);
      for (const char* key : {"ShiftGlobalFwd", "ShiftGlobalRev", "ShiftGlobalVert", "ShiftLocalFwd",
                              "ShiftLocalRev", "ShiftLocalVert", "MaxDropDuration"})
        EXPECT_GE(w.Int(key), 0) << key;
      // The union of every merged frame: from the resting finger to where it was lifted.
      EXPECT_LT(left, int32_t(roll.plan.startX * kWidth));
      EXPECT_GT(right, int32_t(roll.plan.endX * kWidth));
    }
    int32_t offset = 0;
    if (c.crop) {
      ASSERT_EQ(w.result.GetWidth(), window.cx);
      offset = ImgProcStep_CropImageDynamic_SW(window).WindowIn(kWidth, &w.meta).left;
      EXPECT_EQ(offset, (left + right) / 2 - window.cx / 2);
    } else {
      ASSERT_EQ(w.result.GetWidth(), kWidth);
    }
    ASSERT_EQ(w.result.GetHeight(), kHeight);
    // The rolled span: from behind the resting finger's centre to ahead of the lifted one's.
    ExpectSkin(w.result, offset, int32_t(roll.plan.startX * kWidth), int32_t(roll.plan.endX * kWidth));
    w.EndCapture();
  }
}

// In an endless capture the next roll starts with the frame after the one that ended the last;
// the same roll again gives the same print.
TEST(StepListRoll, RollsOneAfterAnotherInOneCapture) {
  ImgProcStepList list;
  list.AddStep(new ImgProcStep_FingerprintRolling_SW(3, kHorizontal500, false));
  ASSERT_EQ(list.Init(SIZE{kWidth, kHeight}), STATUS_OK);
  Worker w(list);
  const Roll& roll = TheRoll();
  StatusCode r = STATUS_OK;
  const size_t first = RollOnce(w, roll.frames, &r);
  ASSERT_EQ(r, STATUS_OK);
  Img8Bit firstPrint;
  firstPrint.CopyFrom(w.result, true, false);
  // The rest of the sequence (the lifted frames), then the plan again.
  std::vector<Img8Bit> next(roll.frames.begin() + long(first), roll.frames.end());
  next.insert(next.end(), roll.frames.begin(), roll.frames.end());
  const size_t second = RollOnce(w, next, &r);
  ASSERT_EQ(r, STATUS_OK);
  EXPECT_EQ(second, next.size() - roll.plan.endFrames + 1);  // again at its first lifted frame
  for (int32_t y = 0; y < kHeight; ++y)
    ASSERT_TRUE(std::equal(firstPrint.GetLine(y), firstPrint.GetLine(y) + kWidth, w.result.GetLine(y))) << y;
  w.EndCapture();
}

// A capture stopped in the middle of a roll: the end of the capture reaches the rolling step, and
// the next capture rolls as if the first had never been.
TEST(StepListRoll, CaptureEndedMidRollLeavesTheNextCaptureAlone) {
  const Roll& roll = TheRoll();
  Img8Bit fresh;
  {
    ImgProcStepList list;
    list.AddStep(new ImgProcStep_FingerprintRolling_SW(3, kHorizontal500, false));
    ASSERT_EQ(list.Init(SIZE{kWidth, kHeight}), STATUS_OK);
    Worker w(list);
    StatusCode r = STATUS_OK;
    RollOnce(w, roll.frames, &r);
    ASSERT_EQ(r, STATUS_OK);
    fresh.CopyFrom(w.result, true, false);
  }
  ImgProcStepList list;
  list.AddStep(new ImgProcStep_FingerprintRolling_SW(3, kHorizontal500, false));
  ASSERT_EQ(list.Init(SIZE{kWidth, kHeight}), STATUS_OK);
  auto* step =
      static_cast<ImgProcStep_FingerprintRolling_SW*>(list.FindStep(IMGPROCSTEP_FINGERPRINT_ROLLING));
  Worker w(list);
  for (size_t i = 0; i < roll.plan.restFrames + roll.plan.rollFrames / 2; ++i) {
    Img8Bit f = roll.frames[i];
    ASSERT_EQ(w.Feed(f), WRN_NEED_MORE_INPUT_IMAGES);
  }
  ASSERT_TRUE(step->GetRollMethod()->IsProcessing());
  // A parameter cannot change while the roll is under way, only once the capture has ended.
  EXPECT_EQ(list.SetParameter(IMGPROCSTEP_FINGERPRINT_ROLLING, ROLL_CONFIG_START_AREA_LEFT, "50"),
            ERR_CAPTURE_IN_PROGRESS);
  w.EndCapture();
  EXPECT_FALSE(step->GetRollMethod()->IsProcessing());
  EXPECT_EQ(list.SetParameter(IMGPROCSTEP_FINGERPRINT_ROLLING, ROLL_CONFIG_START_AREA_LEFT, "50"), STATUS_OK);

  w.BeginCapture();
  StatusCode r = STATUS_OK;
  EXPECT_EQ(RollOnce(w, roll.frames, &r), roll.plan.restFrames + roll.plan.rollFrames + 1);
  ASSERT_EQ(r, STATUS_OK);
  for (int32_t y = 0; y < kHeight; ++y)
    ASSERT_TRUE(std::equal(fresh.GetLine(y), fresh.GetLine(y) + kWidth, w.result.GetLine(y))) << y;
  w.EndCapture();
}

}  // namespace
