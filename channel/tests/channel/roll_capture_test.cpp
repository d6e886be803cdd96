// Rolled captures whose processing is slower than the sensor: the finger rolls in real time, so
// the roll must follow the newest frames rather than fall ever further behind them until the
// transport comes round the ring.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "ChannelRig.h"

namespace channel_test {
namespace {

constexpr int32_t kWaitMs = 5000;
constexpr int32_t kRoll = ORVA::FINGER_ROLL_0500;
constexpr int32_t kRingFrames = 16;
constexpr int kRollFrames = 40;

// A rolling step that needs kRollFrames frames and notes what each of them was.
class RecordingRoll : public ORVA::ImgProcStep {
 public:
  struct Seen {
    uint64_t number;  // the frame's number
    uint64_t newest;  // the newest frame the sensor had made when the step got it
    uint64_t after;   // the frame's number as the step read it again at its end
    double elapsed, frameRate;
  };
  RecordingRoll() : ImgProcStep(ORVA::IMGPROCSTEP_FINGERPRINT_ROLLING, true, false, false, false) {}
  std::function<uint64_t()> newest;  // the sensor's newest frame
  std::function<void()> slowness;    // what the processing of a frame lets the sensor do meanwhile
  std::vector<Seen> seen;

 protected:
  ORVA::StatusCode Execute_Impl(ORVA::ImgProcCtrl ctrl, Img8Bit* src, Img8Bit* dst,
                                ORVA::ImgProcMetaInfo* meta) override {
    if (ctrl == ORVA::PROC_ABORT) return ORVA::STATUS_OK;
    *dst = *src;
    seen.push_back({src->GetMemPtr()[0], newest(), 0, meta->elapsed, meta->frameRate});
    slowness();
    seen.back().after = src->GetMemPtr()[0];
    return seen.size() < size_t(kRollFrames) ? ORVA::WRN_NEED_MORE_INPUT_IMAGES : ORVA::STATUS_OK;
  }
};

struct RollRig {
  RecordingRoll* roll = new RecordingRoll();
  Rig rig{false, makeMode(roll)};
  static ORVA::CaptureModeSettings* makeMode(RecordingRoll* step) {
    auto* list = new ORVA::ImgProcStepList();
    list->AddStep(step);
    return Rig::Mode(kRoll, 0x85, list, kRingFrames);
  }
  // One rolled capture; the sensor makes framesMeanwhile(frames the step has got) frames while the
  // step processes one.
  void Roll(const std::function<int(size_t)>& framesMeanwhile) {
    roll->newest = [this] { return rig.scanner.produced(); };
    roll->slowness = [this, framesMeanwhile] {
      const int n = framesMeanwhile(roll->seen.size());
      const uint64_t produced = rig.scanner.produced();
      rig.scanner.Produce(n);
      rig.scanner.WaitCounted(produced + uint64_t(n));
    };
    ASSERT_NO_FATAL_FAILURE(rig.Ready(kRoll));
    ASSERT_EQ(rig.channel->StartCapture(1, false), 0);
    rig.scanner.ProduceWhenRunning(1);
    ASSERT_EQ(rig.channel->WaitForImage(kWaitMs, false), 0);
    Img8Bit* image = nullptr;
    EXPECT_EQ(rig.channel->GetNextImage(&image, false, false), ORVA::STATUS_OK);
    rig.scanner.FreeRun();
    EXPECT_EQ(rig.channel->StopCapture(true), 0);
  }
};

// The sensor makes two frames while one is processed. Each frame the roll gets is at most a few
// frames older than the newest one, and its roll time counts every frame the sensor made since
// the frame before, the skipped ones too.
TEST(ChannelRollCapture, ARollSlowerThanTheSensorFollowsTheNewestFrames) {
  RollRig r;
  ASSERT_NO_FATAL_FAILURE(r.Roll([](size_t) { return 2; }));
  const std::vector<RecordingRoll::Seen>& seen = r.roll->seen;
  EXPECT_EQ(seen.size(), size_t(kRollFrames));
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "frame " << seen[i].number << ", the newest " << seen[i].newest);
    EXPECT_LE(seen[i].newest - seen[i].number, uint64_t(kRingFrames / 4));
    if (i == 0) continue;
    EXPECT_GT(seen[i].number, seen[i - 1].number);
    if (seen[i].frameRate > 0.0) {
      EXPECT_NEAR((seen[i].elapsed - seen[i - 1].elapsed) * seen[i].frameRate,
                  double(seen[i].number - seen[i - 1].number), 1e-6);
    }
  }
}

// The stream comes round the whole ring while the roll reads its first frame: every frame the
// roll reads stays that frame to the end of the step, none takes rows of a later one.
TEST(ChannelRollCapture, AFrameTheStreamRefillsWhileTheRollReadsItStaysOneFrame) {
  RollRig r;
  ASSERT_NO_FATAL_FAILURE(r.Roll([](size_t seen) { return seen == 1 ? kRingFrames : 1; }));
  const std::vector<RecordingRoll::Seen>& seen = r.roll->seen;
  ASSERT_EQ(seen.size(), size_t(kRollFrames));
  EXPECT_EQ(seen[0].number, 1u);
  for (const RecordingRoll::Seen& s : seen) EXPECT_EQ(s.after, s.number) << "frame " << s.number;
}

}  // namespace
}  // namespace channel_test
