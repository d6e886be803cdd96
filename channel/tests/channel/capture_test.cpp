// Captures on the channel's worker: counted and synchronous captures, delivery, post-processing,
// stopping, frames overwritten while they were processed, and the destructor during a capture.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "ChannelRig.h"
#include "device_io/Device.h"

namespace channel_test {
namespace {

constexpr int32_t kWaitMs = 5000;

// The next image of the result queue: its first pixel, or -1.
int nextPixel(ORVA::Channel& channel, ImageContainer::ImageInfo* info = nullptr, bool postprocess = false,
              Img8Bit** out = nullptr) {
  if (channel.WaitForImage(kWaitMs, false) != 0) return -1;
  Img8Bit* image = nullptr;
  ImageContainer::ImageInfo local;
  if (channel.GetNextImage(&image, info ? info : &local, false, postprocess) < 0 || !image) return -1;
  if (out) *out = image;
  return image->GetLine(0)[0];
}

TEST(ChannelCapture, ACountedCaptureDeliversExactlyItsImages) {
  Rig rig;
  rig.Ready();
  ASSERT_EQ(rig.channel->StartCapture(3, false), 0);
  rig.scanner.Produce(3);
  ImageContainer::ImageInfo info;
  // Frame n carries n in its first byte; the capture step adds 1.
  EXPECT_EQ(nextPixel(*rig.channel, &info), 2);
  EXPECT_EQ(info.imageNumber, 0);
  EXPECT_GE(info.meta.elapsed, 0.0);
  EXPECT_EQ(info.meta.frameRate, 0.0);
  EXPECT_EQ(nextPixel(*rig.channel), 3);
  EXPECT_EQ(nextPixel(*rig.channel), 4);
  // The last image is committed once the worker has stopped capturing.
  EXPECT_FALSE(rig.channel->IsCapturing());
  Img8Bit* image = nullptr;
  EXPECT_EQ(rig.channel->GetNextImage(&image, false, false), ORVA::ERR_NOT_CAPTURING);
  EXPECT_EQ(rig.channel->WaitForImage(10, false), ORVA::ERR_NOT_CAPTURING);
  EXPECT_EQ(rig.channel->ReleaseImage(false), 0);
  rig.scanner.FreeRun();
  EXPECT_EQ(rig.channel->StopCapture(true), 0);
}

TEST(ChannelCapture, ASynchronousCaptureReturnsWithItsImagesQueued) {
  Rig rig;
  rig.Ready(kRaw);
  std::thread feeder([&] { rig.scanner.ProduceWhenRunning(2); });
  ASSERT_EQ(rig.channel->StartCapture(2, true), 0);
  feeder.join();
  EXPECT_FALSE(rig.channel->IsCapturing());
  EXPECT_EQ(nextPixel(*rig.channel), 1);  // no steps in this mode
  EXPECT_EQ(nextPixel(*rig.channel), 2);
}

TEST(ChannelCapture, PostProcessingStepsRunOnlyOnRequest) {
  Rig rig;
  rig.Ready();
  ASSERT_EQ(rig.channel->StartCapture(2, false), 0);
  rig.scanner.Produce(2);
  EXPECT_EQ(nextPixel(*rig.channel), 2);
  ImageContainer::ImageInfo info;
  Img8Bit* processed = nullptr;
  EXPECT_EQ(nextPixel(*rig.channel, &info, true, &processed), 3 + 100);
  EXPECT_GE(info.meta.frameRate, 0.0);  // the post-processing time
  // A result of its own, beside the slot: post-processing it again adds once more.
  Img8Bit* again = nullptr;
  ImageContainer::ImageInfo againInfo;
  Img8Bit copy(*processed);
  ASSERT_EQ(rig.channel->PostprocessImage(&copy, &info, &again, &againInfo), 0);
  EXPECT_EQ(again->GetLine(0)[0], 3 + 200);
  EXPECT_EQ(againInfo.imageNumber, info.imageNumber);
}

TEST(ChannelCapture, TheResultModeChoosesTheRowOrder) {
  for (int32_t resultMode : {1, 2}) {
    Rig rig;
    ASSERT_EQ(rig.channel->Init(&rig.imageSignal), 0);
    ASSERT_EQ(rig.channel->Activate(), 0);
    ASSERT_EQ(rig.channel->SetCaptureMode(kFlat, true, resultMode), 0);
    ASSERT_EQ(rig.channel->StartCapture(1, false), 0);
    rig.scanner.Produce(1);
    Img8Bit* image = nullptr;
    ASSERT_EQ(nextPixel(*rig.channel, nullptr, false, &image), 2);
    EXPECT_EQ(image->IsBottomUp(), resultMode == 1);
  }
}

TEST(ChannelCapture, DisabledProcessingDeliversTheFrame) {
  Rig rig;
  rig.Ready();
  ASSERT_EQ(rig.channel->SetCaptureMode(kFlat, false), 0);
  ASSERT_EQ(rig.channel->StartCapture(1, false), 0);
  rig.scanner.Produce(1);
  EXPECT_EQ(nextPixel(*rig.channel), 1);
}

TEST(ChannelCapture, StopEndsAnEndlessCapture) {
  Rig rig;
  rig.Ready();
  ASSERT_EQ(rig.channel->StartCapture(0, false), 0);
  rig.StartFeeding();
  EXPECT_GT(nextPixel(*rig.channel), 0);
  EXPECT_TRUE(rig.channel->IsCapturing());
  EXPECT_EQ(rig.channel->StopCapture(true), 0);
  EXPECT_FALSE(rig.channel->IsCapturing());
  EXPECT_FALSE(rig.scanner.IsStreamActive(0));
  EXPECT_EQ(rig.channel->StopCapture(true), 0);  // no thread left
}

// A scanner that another transport streams from: every kind of capture start answers the busy
// code at once and leaves nothing capturing; once the scanner is free a capture runs.
TEST(ChannelCapture, ACaptureOfABusyScannerFailsWithTheBusyCode) {
  struct Row {
    uint16_t count;
    bool synchronous;
  } rows[] = {{0, false}, {2, false}, {1, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.count << (row.synchronous ? " synchronous" : ""));
    Rig rig;
    rig.Ready();
    rig.scanner.startResult = device_io::kStreamBusy;
    EXPECT_EQ(rig.channel->StartCapture(row.count, row.synchronous), ORVA::ERR_DEVICE_BUSY);
    EXPECT_FALSE(rig.channel->IsCapturing());
    EXPECT_EQ(rig.channel->WaitForImage(10, false), ORVA::ERR_NOT_CAPTURING);
    rig.scanner.startResult = 0;
    ASSERT_EQ(rig.channel->StartCapture(1, false), 0);
    rig.scanner.Produce(1);
    EXPECT_EQ(nextPixel(*rig.channel), 2);
    rig.scanner.FreeRun();
    EXPECT_EQ(rig.channel->StopCapture(true), 0);
  }
}

// A frame end that comes late ends nothing: the endless capture delivers the frames after it.
TEST(ChannelCapture, ALateFrameEndLeavesTheCaptureRunning) {
  Rig rig;
  rig.Ready();
  rig.scanner.lateWaits = 1;
  ASSERT_EQ(rig.channel->StartCapture(0, false), 0);
  rig.StartFeeding();
  EXPECT_GT(nextPixel(*rig.channel), 0);
  EXPECT_GT(nextPixel(*rig.channel), 0);
  EXPECT_TRUE(rig.channel->IsCapturing());
  EXPECT_EQ(rig.channel->StopCapture(true), 0);
  EXPECT_FALSE(rig.scanner.IsStreamActive(0));
}

// Three more frames, counted by the acquisition thread: the stream comes round the ring of four
// to the buffer of the frame being processed.
void lapTheRing(Rig& rig) {
  const uint64_t produced = rig.scanner.produced();
  rig.scanner.Produce(3);
  rig.scanner.WaitCounted(produced + 3);
}

TEST(ChannelCapture, AFrameOverwrittenWhileProcessedIsDropped) {
  Rig rig;
  rig.Ready();
  // While the first frame is processed the stream comes round the ring of four to its buffer.
  // The first frame taken, whichever it is: the loop below may have granted more by then.
  bool first = true;
  rig.captureStep->onExecute = [&](Img8Bit*) {
    if (first) lapTheRing(rig);
    first = false;
    return ORVA::STATUS_OK;
  };
  ASSERT_EQ(rig.channel->StartCapture(1, false), 0);
  rig.scanner.Produce(1);
  // Later frames one at a time, until one is delivered.
  for (int i = 0; i < 500 && rig.channel->WaitForImage(10, false) != 0; ++i) rig.scanner.Produce(1);
  Img8Bit* image = nullptr;
  ASSERT_EQ(rig.channel->GetNextImage(&image, false, false), 0);
  EXPECT_GT(image->GetLine(0)[0], 2);  // not frame 1
}

// The ring of four comes round during the processing of every frame: after the first frame lost
// that way each frame is copied out of the ring before it is processed, and the capture delivers.
TEST(ChannelCapture, FramesOverwrittenWhileProcessedAreCopiedOutOfTheRing) {
  Rig rig;
  rig.Ready();
  rig.captureStep->onExecute = [&](Img8Bit*) {
    lapTheRing(rig);
    return ORVA::STATUS_OK;
  };
  ASSERT_EQ(rig.channel->StartCapture(3, false), 0);
  rig.scanner.Produce(1);
  // Frame 1 (pixel 2) was processed in place and lost; frame 2 is the first one copied.
  ImageContainer::ImageInfo info;
  EXPECT_EQ(nextPixel(*rig.channel, &info), 3);
  EXPECT_EQ(info.imageNumber, 0);
  EXPECT_GT(nextPixel(*rig.channel), 3);
  EXPECT_GT(nextPixel(*rig.channel), 3);
  Img8Bit* image = nullptr;
  EXPECT_EQ(rig.channel->GetNextImage(&image, false, false), ORVA::ERR_NOT_CAPTURING);
  rig.scanner.FreeRun();
}

// Every frame is lost even when copied at once: the capture ends with an error image instead of
// dropping frames for ever.
TEST(ChannelCapture, ACaptureThatLosesEveryFrameEnds) {
  for (uint16_t count : {1, 0}) {
    SCOPED_TRACE(count);
    Rig rig;
    rig.Ready();
    rig.scanner.lapped = true;
    ASSERT_EQ(rig.channel->StartCapture(count, false), 0);
    rig.StartFeeding();
    ASSERT_EQ(rig.channel->WaitForImage(kWaitMs, false), 0);
    Img8Bit* image = nullptr;
    ImageContainer::ImageInfo info;
    EXPECT_EQ(rig.channel->GetNextImage(&image, &info, false, false), ORVA::ERR_CAPTURE);
    EXPECT_EQ(info.time, -1.0);
    rig.scanner.FreeRun();
    EXPECT_EQ(rig.channel->StopCapture(true), 0);
    EXPECT_FALSE(rig.channel->IsCapturing());
  }
}

// The scanner does not take the stream's stop (its firmware busy on "isp"): StopCapture answers
// the failure while the stream may run on, each later StopCapture tries the stop again, and the
// one the scanner takes answers well.
TEST(ChannelCapture, AStopTheScannerDoesNotTakeIsReported) {
  for (bool production : {false, true}) {
    SCOPED_TRACE(production ? "production mode" : "live");
    Rig rig(production);
    rig.Ready();
    ASSERT_EQ(rig.channel->StartCapture(0, false), 0);
    rig.StartFeeding();
    EXPECT_GT(nextPixel(*rig.channel), 0);
    rig.StopFeeding();
    rig.scanner.FreeRun();
    rig.scanner.stopResult = -1;
    EXPECT_EQ(rig.channel->StopCapture(true), ORVA::ERR_DEVICE_IO);
    EXPECT_TRUE(rig.scanner.IsStreamActive(0));
    const int stops = rig.scanner.stops;
    EXPECT_EQ(rig.channel->StopCapture(true), ORVA::ERR_DEVICE_IO);
    EXPECT_EQ(rig.scanner.stops, stops + 1);
    rig.scanner.stopResult = 0;
    EXPECT_EQ(rig.channel->StopCapture(true), 0);
    EXPECT_FALSE(rig.scanner.IsStreamActive(0));
    EXPECT_EQ(rig.channel->StopCapture(true), 0);
  }
}

// The stream's release stops it first. Where the scanner does not take that stop, deactivating
// the channel and switching it to mode none answer the failure, the channel stays active, and
// each later try sends the stop again.
TEST(ChannelCapture, AReleaseWhoseStopTheScannerDoesNotTakeIsReported) {
  struct Case {
    const char* name;
    std::function<ORVA::StatusCode(ORVA::Channel&)> call;
    bool deactivates;
  } cases[] = {
      {"deactivate", [](ORVA::Channel& c) { return c.DeActivate(); }, true},
      {"mode none", [](ORVA::Channel& c) { return c.SetCaptureMode(ORVA::NONE, true); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.Ready();
    rig.scanner.stopResult = -1;
    EXPECT_EQ(c.call(*rig.channel), ORVA::ERR_DEVICE_IO);
    EXPECT_TRUE(rig.channel->IsActive());
    const int stops = rig.scanner.stops;
    EXPECT_EQ(c.call(*rig.channel), ORVA::ERR_DEVICE_IO);
    EXPECT_GT(rig.scanner.stops, stops);
    EXPECT_TRUE(rig.channel->IsActive());
    rig.scanner.stopResult = 0;
    EXPECT_EQ(c.call(*rig.channel), 0);
    EXPECT_EQ(rig.channel->IsActive(), !c.deactivates);
  }
}

// A measurement beside the stream that a capture left running takes the stream's newest frame: a
// frame the ring refilled while it was read is never judged, and a run of them fails as a capture
// does.
TEST(ChannelCapture, AMeasurementBesideTheStreamJudgesOnlyWholeFrames) {
  Rig rig;
  rig.Ready();
  ASSERT_EQ(rig.channel->StartCapture(1, false), 0);
  rig.StartFeeding();
  ASSERT_EQ(rig.channel->WaitForImage(kWaitMs, false), 0);
  while (rig.channel->IsCapturing()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(rig.scanner.IsStreamActive(0));
  const ORVA::StatusCode judged = rig.channel->CheckCleanSurface(0.5);
  EXPECT_NE(judged, ORVA::ERR_CAPTURE);
  rig.scanner.lapped = true;
  EXPECT_EQ(rig.channel->CheckCleanSurface(0.5), ORVA::ERR_CAPTURE);
  rig.scanner.lapped = false;
  EXPECT_EQ(rig.channel->CheckCleanSurface(0.5), judged);
  EXPECT_TRUE(rig.scanner.IsStreamActive(0));
}

TEST(ChannelCapture, DestroyingACapturingChannelStopsItFirst) {
  Rig rig;
  rig.Ready();
  ASSERT_EQ(rig.channel->StartCapture(0, false), 0);
  rig.StartFeeding();
  EXPECT_GT(nextPixel(*rig.channel), 0);
  ASSERT_TRUE(rig.channel->IsCapturing());
  rig.channel.reset();
  EXPECT_FALSE(rig.scanner.IsStreamActive(0));
}

// A contrast request while capturing is served by the worker between two frames; this channel
// has no LUT, so the worker answers the LUT's absence and the frame is still delivered.
TEST(ChannelCapture, AContrastRequestIsServedByTheWorker) {
  Rig rig;
  rig.Ready();
  ASSERT_EQ(rig.channel->StartCapture(0, false), 0);
  rig.StartFeeding();
  EXPECT_GT(nextPixel(*rig.channel), 0);
  EXPECT_EQ(rig.channel->OptimizeContrast(), ORVA::ERR_CHANNEL_NO_LUT);
  EXPECT_GT(nextPixel(*rig.channel), 0);
  EXPECT_EQ(rig.channel->StopCapture(true), 0);
}

// The scanner vanishes during the capture: Exit cannot deactivate, so the destructor ends the
// capture itself, and the worker, which stops the acquisition at its end in production mode, must
// not do so beside it.
TEST(ChannelCapture, DestroyingACapturingChannelWhoseScannerVanished) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    Rig rig(true);
    rig.Ready();
    ASSERT_EQ(rig.channel->StartCapture(0, false), 0);
    rig.StartFeeding();
    EXPECT_GT(nextPixel(*rig.channel), 0);
    rig.scanner.SetAvailable(false);
    rig.channel.reset();
    EXPECT_FALSE(rig.scanner.IsStreamActive(0));
  }
}

TEST(ChannelCapture, DeActivateDuringACaptureStopsIt) {
  Rig rig;
  rig.Ready();
  ASSERT_EQ(rig.channel->StartCapture(0, false), 0);
  rig.StartFeeding();
  EXPECT_GT(nextPixel(*rig.channel), 0);
  EXPECT_EQ(rig.channel->DeActivate(), 0);
  EXPECT_FALSE(rig.channel->IsCapturing());
  EXPECT_FALSE(rig.channel->IsActive());
  EXPECT_EQ(rig.channel->GetCaptureMode(), ORVA::NONE);
}

}  // namespace
}  // namespace channel_test
