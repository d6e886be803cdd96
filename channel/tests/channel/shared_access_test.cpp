// Operations of two threads on one channel: a reader of the image queues beside the mode switches
// that delete them, short queries beside the access-level sequences that hold the channel, and a
// running post-processing beside the calls that free its output.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "ScanRig.h"

namespace channel_test {
namespace {

void waitUntilIdle(ORVA::Channel& channel) {
  while (channel.IsCapturing()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Every switch deletes both queues while the reader is inside WaitForImage, GetNextImage or
// ReleaseImage of the result queue; each capture makes them anew.
TEST(ChannelSharedAccess, AReaderBesideModeSwitches) {
  Rig rig;
  rig.Ready();
  rig.scanner.FreeRun();  // a frame whenever the acquisition asks, so that a switch stops it at once
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      Img8Bit* image = nullptr;
      rig.channel->WaitForImage(1, false);
      rig.channel->GetNextImage(&image, false, false);
      rig.channel->ReleaseImage(false);
      rig.channel->GetNextImage(&image, true, false);
      rig.channel->ReleaseImage(true);
    }
  });
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(rig.channel->StartCapture(1, false), 0);
    waitUntilIdle(*rig.channel);
    ASSERT_EQ(rig.channel->SetCaptureMode(i % 2 == 0 ? kRaw : kFlat, true), 0);
  }
  done = true;
  reader.join();
}

// The commands of one thread stand in one run of the scanner's log, nothing of another between.
bool inOneRun(const std::vector<SerialScanner::Entry>& log, std::thread::id who) {
  const auto mine = [who](const SerialScanner::Entry& e) { return e.first == who; };
  const auto first = std::find_if(log.begin(), log.end(), mine);
  const auto last = std::find_if(log.rbegin(), log.rend(), mine).base();
  return first != log.end() && std::all_of(first, last, mine);
}

int writeOffsets(ORVA::Channel& c) {
  const int32_t offsets[2] = {2, 2};
  return c.SetScanShiftOffsets(offsets);
}
int readOffsets(ORVA::Channel& c) {
  int32_t offsets[2] = {0, 0};
  return c.GetScanShiftOffsets(offsets);
}
int adjustmentDate(ORVA::Channel& c) {
  std::tm date{};
  return c.GetScannerAdjustmentDate(&date);
}
int switchCorrectionOn(ORVA::Channel& c) {
  return c.EnableBackgroundCorrection(true, false, false, 1.0);
}
int correctionValid(ORVA::Channel& c) {
  return c.IsBackgroundCorrectionValid() ? 1 : 0;
}

// A sequence under the channel lock waits in the scanner for the other thread: the query waits for
// the lock, so its commands (a "pw" that changes the level under the sequence, a "ds" that can
// clear the correction's flag) never come in between.
TEST(ChannelSharedAccess, QueriesWaitForTheSequencesThatHoldTheChannel) {
  struct Case {
    const char* name;
    const char* holdAt;  // where the sequence waits
    std::function<int(ORVA::Channel&)> sequence, query;
    int answer;  // of the query
  } cases[] = {
      {"shift offsets read while written", "shi ", writeOffsets, readOffsets, 0},
      {"adjustment date while shift offsets are written", "shi ", writeOffsets, adjustmentDate, 0},
      {"validity query while the correction is switched on", "ds ", switchCorrectionOn, correctionValid, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScanRig rig;
    rig.Ready();
    rig.scanner.HoldAt(c.holdAt);
    int result = -1;
    std::thread::id who;
    std::thread sequence([&] {
      who = std::this_thread::get_id();
      result = c.sequence(*rig.channel);
    });
    for (int ms = 0; ms < 10000 && !rig.scanner.Holding(); ++ms)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(rig.scanner.Holding());
    EXPECT_EQ(c.query(*rig.channel), c.answer);
    sequence.join();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(inOneRun(rig.scanner.Log(), who));
  }
}

// A post-processing step pauses inside its output while another thread frees that output: the
// free waits until the step is done. The pause lasts until the other call returned or half a
// second passed; a call that waits as it should never returns within the pause.
TEST(ChannelSharedAccess, ThePostProcessedImageIsFreedOnlyAfterTheRunningPostProcessing) {
  struct Case {
    const char* call;
    std::function<void(Rig&)> run;
  } cases[] = {
      {"ReleaseImage of the result queue", [](Rig& r) { r.channel->ReleaseImage(false); }},
      {"the next capture's start", [](Rig& r) { r.channel->StartCapture(1, false); }},
      {"a mode switch", [](Rig& r) { r.channel->SetCaptureMode(kRaw, true); }},
  };
  constexpr int32_t kGenerousMs = 20000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    Rig rig;
    rig.Ready();
    ASSERT_EQ(rig.channel->StartCapture(1, false), 0);
    rig.scanner.Produce(1);
    ASSERT_EQ(rig.channel->WaitForImage(kGenerousMs, false), 0);
    Img8Bit* image = nullptr;
    ASSERT_GE(rig.channel->GetNextImage(&image, false, false), 0);
    Img8Bit source(*image);
    waitUntilIdle(*rig.channel);

    vlThread::SyncSignal2 running(true), resume(true), returned(true);
    std::atomic<bool> stepDone{false};
    rig.postStep->onExecute = [&](Img8Bit* output) {
      // Held across the pause, as a step holds the rows it is writing.
      uint8_t* row = output->GetLine(0);
      running.Set();
      resume.Wait(kGenerousMs);
      row[0] = uint8_t(row[0] + 1);
      stepDone = true;
      return ORVA::STATUS_OK;
    };
    std::thread postprocessing([&] {
      Img8Bit* result = nullptr;
      ImageContainer::ImageInfo sourceInfo, resultInfo;
      EXPECT_EQ(rig.channel->PostprocessImage(&source, &sourceInfo, &result, &resultInfo), 0);
    });
    ASSERT_EQ(running.Wait(kGenerousMs), 0);
    std::atomic<bool> doneWhenReturned{false};
    std::thread other([&] {
      c.run(rig);
      doneWhenReturned = stepDone.load();
      returned.Set();
    });
    returned.Wait(500);
    resume.Set();
    postprocessing.join();
    other.join();
    EXPECT_TRUE(doneWhenReturned);
    rig.scanner.FreeRun();
    rig.channel->StopCapture(true);
  }
}

}  // namespace
}  // namespace channel_test
