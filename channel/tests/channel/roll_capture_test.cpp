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
    seen.push_back({src->GetMemPtr()[0], newest(), meta->elapsed, meta->frameRate});
    slowness();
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
};

// The sensor makes two frames while one is processed. Each frame the roll gets is at most a few
// frames older than the newest one, and its roll time counts every frame the sensor made since
// the frame before, the skipped ones too.
TEST(ChannelRollCapture, ARollSlowerThanTheSensorFollowsTheNewestFrames) {
  RollRig r;
  Rig& rig = r.rig;
  r.roll->newest = [&] { return rig.scanner.produced(); };
  r.roll->slowness = [&] {
    const uint64_t produced = rig.scanner.produced();
    rig.scanner.Produce(2);
    rig.scanner.WaitCounted(produced + 2);
  };
  rig.Ready(kRoll);
  ASSERT_EQ(rig.channel->StartCapture(1, false), 0);
  rig.scanner.ProduceWhenRunning(1);
  ASSERT_EQ(rig.channel->WaitForImage(kWaitMs, false), 0);
  Img8Bit* image = nullptr;
  EXPECT_EQ(rig.channel->GetNextImage(&image, false, false), ORVA::STATUS_OK);
  rig.scanner.FreeRun();
  EXPECT_EQ(rig.channel->StopCapture(true), 0);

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

}  // namespace
}  // namespace channel_test
