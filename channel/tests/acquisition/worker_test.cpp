// The acquisition worker over a scanner whose stream produces frames when the test says so.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "StreamScanner.h"
#include "channel/AcquisitionWorker.h"
#include "device_io/Device.h"
#include "device_io/Device_Usb.h"
#include "foundation/TraceChannel.h"
#include "scanner/EnumNames.h"
#include "viewer.h"

namespace {

using acquisition_test::StreamScanner;
using ORVA::AcquisitionWorker;
using ORVA::CaptureModeSettings_Default;

CaptureModeSettings_Default Mode(int32_t camMode, int32_t invalid, int32_t bufLen) {
  return CaptureModeSettings_Default(ORVA::FINGER_FLAT_0500, 500, 500, 500, 500, 500, 500, camMode, false,
                                     invalid, bufLen, nullptr, nullptr, 0, 0);
}

uint8_t Number(Img8Bit* frame) {
  return frame->GetMemPtr()[0];
}

// The worker configured for a ring of four (or ring), started, and the stream's first frame
// taken (its number to sequence, when given).
void StartAndTakeTheFirstFrame(StreamScanner& scanner, AcquisitionWorker& worker, int32_t ring = 4,
                               bool sequential = true, uint64_t* sequence = nullptr) {
  auto mode = Mode(0x11, 0, ring);
  ASSERT_EQ(worker.Configure(mode), 0);
  ASSERT_EQ(worker.Start(), 0);
  scanner.Produce(1);
  Img8Bit* frame = nullptr;
  ASSERT_EQ(worker.GetNextImage(&frame, sequential, sequence), 0);
  EXPECT_EQ(Number(frame), 1);
}

TEST(AcquisitionWorker, FramesDroppedAfterAnOpticalChange) {
  // Invalid image count -> frames never handed out after InvalidateImages.
  for (int32_t invalid : {0, 1, 2, 3}) {
    SCOPED_TRACE(invalid);
    StreamScanner scanner;
    AcquisitionWorker worker(&scanner, nullptr);
    auto mode = Mode(0x11, invalid, 8);
    ASSERT_EQ(worker.Configure(mode), 0);
    // The first configuration is a camera-mode change: its frames are dropped as well.
    EXPECT_EQ(worker.ImagesInvalidated(), invalid > 0);
    ASSERT_EQ(worker.Start(), 0);
    scanner.Produce(invalid + 1);
    Img8Bit* frame = nullptr;
    uint64_t sequence = 0;
    ASSERT_EQ(worker.GetNextImage(&frame, true, &sequence), 0);
    EXPECT_EQ(Number(frame), invalid + 1);
    EXPECT_EQ(sequence, uint64_t(invalid + 1));

    worker.InvalidateImages(false);
    EXPECT_EQ(worker.ImagesInvalidated(), invalid > 0);
    scanner.Produce(invalid + 1);
    ASSERT_EQ(worker.GetNextImage(&frame, true), 0);
    EXPECT_EQ(Number(frame), 2 * (invalid + 1));
    EXPECT_FALSE(worker.ImagesInvalidated());
    scanner.FreeRun();
    scanner.FreeRun();
    worker.Stop();
  }
}

// A frame that came before the change and was not taken yet is no better than the ones the
// change drops: it is never handed out either.
TEST(AcquisitionWorker, AFrameBufferedBeforeAnOpticalChangeIsDropped) {
  for (int32_t invalid : {1, 2}) {
    SCOPED_TRACE(invalid);
    StreamScanner scanner;
    AcquisitionWorker worker(&scanner, nullptr);
    auto mode = Mode(0x11, invalid, 8);
    ASSERT_EQ(worker.Configure(mode), 0);
    ASSERT_EQ(worker.Start(), 0);
    scanner.Produce(invalid + 1);
    Img8Bit* frame = nullptr;
    ASSERT_EQ(worker.GetNextImage(&frame, true), 0);
    const int taken = Number(frame);
    // Two frames counted by the thread and waiting in the ring when the change comes.
    scanner.Produce(2);
    scanner.WaitCounted(uint64_t(taken + 2));
    worker.InvalidateImages(false);
    scanner.Produce(invalid + 1);
    ASSERT_EQ(worker.GetNextImage(&frame, true), 0);
    EXPECT_EQ(Number(frame), taken + 2 + invalid + 1);
    EXPECT_FALSE(worker.ImagesInvalidated());
    scanner.FreeRun();
    worker.Stop();
  }
}

TEST(AcquisitionWorker, WaitLimitFollowsTheFrameTime) {
  struct Row {
    int32_t invalid, frameTime;
    uint32_t limit;
  } rows[] = {{1, 100, 5300}, {0, 8, 5016}, {2, 100, 5400}, {3, 0, 5000}, {2, 133, 5532}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.frameTime);
    StreamScanner scanner;
    scanner.geometry.FrameTime = row.frameTime;
    AcquisitionWorker worker(&scanner, nullptr);
    auto mode = Mode(0x11, row.invalid, 2);
    ASSERT_EQ(worker.Configure(mode), 0);
    EXPECT_EQ(worker.GetMaxImageTime(), row.limit);
    EXPECT_EQ(AcquisitionWorker::MaxImageTime(row.invalid, row.frameTime), row.limit);
    EXPECT_EQ(mode.GetImageGeometry().FrameTime, row.frameTime);
  }
}

TEST(AcquisitionWorker, SequentialAndNewestHandOut) {
  StreamScanner scanner;
  AcquisitionWorker worker(&scanner, nullptr);
  auto mode = Mode(0x11, 0, 8);
  ASSERT_EQ(worker.Configure(mode), 0);
  ASSERT_EQ(worker.Start(), 0);
  scanner.Produce(3);
  scanner.WaitProduced(3);
  Img8Bit* frame = nullptr;
  for (int n = 1; n <= 3; ++n) {
    // The thread may not have counted all three yet; sequential order holds either way.
    ASSERT_EQ(worker.GetNextImage(&frame, true), 0);
    EXPECT_EQ(Number(frame), n);
    EXPECT_EQ(frame->GetXResolution(), 500u);
  }
  scanner.Produce(3);
  scanner.WaitProduced(6);
  ASSERT_EQ(worker.GetNextImage(&frame, false), 0);
  EXPECT_GE(Number(frame), 4);
  scanner.FreeRun();
  worker.Stop();
  EXPECT_EQ(worker.Stop(), 0);
}

TEST(AcquisitionWorker, ReconfiguringTheSameModeSendsNothing) {
  StreamScanner scanner;
  AcquisitionWorker worker(&scanner, nullptr);
  EXPECT_EQ(worker.GetLabel(), "SN4711");
  auto mode = Mode(0x11, 1, 4);
  ASSERT_EQ(worker.Configure(mode), 0);
  scanner.sent.clear();
  ASSERT_EQ(worker.Configure(mode), 0);
  EXPECT_TRUE(scanner.sent.empty());
  EXPECT_EQ(scanner.configs, 1);
  auto other = Mode(0x12, 1, 4);
  ASSERT_EQ(worker.Configure(other), 0);
  EXPECT_EQ(scanner.sent, std::vector<std::string>{"cam 12"});
  auto bad = Mode(-1, 1, 4);
  EXPECT_EQ(worker.Configure(bad), -1);
}

// A slow consumer: the frame it holds is overwritten by the time it is done, and is dropped.
TEST(AcquisitionWorker, FrameOverwrittenWhileHeldIsDropped) {
  StreamScanner scanner;
  AcquisitionWorker worker(&scanner, nullptr);
  auto mode = Mode(0x11, 0, 4);
  ASSERT_EQ(worker.Configure(mode), 0);
  ASSERT_EQ(worker.Start(), 0);
  scanner.Produce(1);
  Img8Bit* frame = nullptr;
  uint64_t held = 0;
  ASSERT_EQ(worker.GetNextImage(&frame, true, &held), 0);
  EXPECT_TRUE(worker.IsFrameIntact(held));
  // Two more frames leave the held buffer alone (ring of four, one being filled).
  scanner.Produce(2);
  scanner.WaitProduced(3);
  EXPECT_TRUE(worker.IsFrameIntact(held));
  // The third one after it means the transport is writing into the held buffer.
  scanner.Produce(1);
  scanner.WaitCounted(4);
  EXPECT_FALSE(worker.IsFrameIntact(held));
  // The next frame taken is whole again.
  uint64_t next = 0;
  ASSERT_EQ(worker.GetNextImage(&frame, false, &next), 0);
  EXPECT_TRUE(worker.IsFrameIntact(next));
  scanner.FreeRun();
  worker.Stop();
}

// The transport came round the whole ring while the consumer held its frame: the ring is full,
// not empty. The newest frame is handed out at once, in order or not (the next one in order is
// being overwritten), with no time-out.
TEST(AcquisitionWorker, ARingComeFullCircleHandsOutTheNewestFrame) {
  for (bool sequential : {true, false}) {
    SCOPED_TRACE(sequential);
    StreamScanner scanner;
    AcquisitionWorker worker(&scanner, nullptr);
    ASSERT_NO_FATAL_FAILURE(StartAndTakeTheFirstFrame(scanner, worker));
    Img8Bit* frame = nullptr;
    uint64_t sequence = 0;
    scanner.Produce(4);
    scanner.WaitCounted(5);
    ASSERT_EQ(worker.GetNextImage(&frame, sequential, &sequence), 0);
    EXPECT_EQ(Number(frame), 5);
    EXPECT_EQ(sequence, 5u);
    scanner.FreeRun();
    worker.Stop();
  }
}

// A stream that laps a slow reader: many back-to-back reads over a small ring, each answered
// with a frame (never a time-out while frames keep coming), each frame after the one before.
TEST(AcquisitionWorker, AReaderTheStreamLapsGetsFramesInOrder) {
  struct Row {
    int32_t ring;
    bool sequential;
  } rows[] = {{2, true}, {2, false}, {4, true}, {4, false}};
  constexpr int kReads = 5000;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "ring " << row.ring << (row.sequential ? " sequential" : " newest"));
    StreamScanner scanner;
    AcquisitionWorker worker(&scanner, nullptr);
    auto mode = Mode(0x11, 0, row.ring);
    ASSERT_EQ(worker.Configure(mode), 0);
    ASSERT_EQ(worker.Start(), 0);
    scanner.FreeRun();
    int failed = 0, backwards = 0, firstFailure = 0;
    uint64_t last = 0;
    for (int i = 0; i < kReads; ++i) {
      Img8Bit* frame = nullptr;
      uint64_t sequence = 0;
      const ORVA::StatusCode rc = worker.GetNextImage(&frame, row.sequential, &sequence);
      if (rc != 0) {
        if (failed++ == 0) firstFailure = rc;
        continue;
      }
      if (sequence <= last) ++backwards;
      last = sequence;
    }
    worker.Stop();
    EXPECT_EQ(failed, 0) << "first answer " << firstFailure;
    EXPECT_EQ(backwards, 0);
  }
}

// A stream that ends, failing or stopped by the caller, cuts the read of its next frame off
// half-way, in the buffer of the oldest frame waiting. A reader a ring behind then gets the newest
// frame, whole, and the frame it held before is judged overwritten as while the stream ran.
TEST(AcquisitionWorker, AStreamThatEndedHandsOutOnlyFinishedFrames) {
  for (int32_t ring : {2, 4, 8}) {
    for (bool failing : {true, false}) {
      SCOPED_TRACE(testing::Message() << "ring " << ring << (failing ? ", the stream fails" : ", stopped"));
      StreamScanner scanner;
      const size_t size = size_t(scanner.geometry.Width) * size_t(scanner.geometry.Height);
      scanner.paint = [size](uint8_t* b, uint64_t n) { std::memset(b, uint8_t(n), size); };
      scanner.cutOffAtEnd = true;
      // Waits that run out while nothing comes: the thread looks for the stop in between.
      scanner.frameEndWaitMs = 100;
      AcquisitionWorker worker(&scanner, nullptr);
      uint64_t held = 0;
      ASSERT_NO_FATAL_FAILURE(StartAndTakeTheFirstFrame(scanner, worker, ring, true, &held));
      Img8Bit* frame = nullptr;
      scanner.Produce(ring);
      scanner.WaitCounted(uint64_t(ring) + 1);
      if (failing) {
        scanner.failAtFrame = ring + 2;
        scanner.Produce(1);
        for (int ms = 0; ms < 20000 && worker.IsCapturing(); ++ms)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_FALSE(worker.IsCapturing());
      } else {
        worker.Stop();
      }
      uint64_t sequence = 0;
      ASSERT_EQ(worker.GetNextImage(&frame, true, &sequence), 0);
      EXPECT_EQ(sequence, uint64_t(ring) + 1);
      int torn = 0;
      for (size_t i = 0; i < size; ++i) torn += frame->GetMemPtr()[i] != uint8_t(sequence);
      EXPECT_EQ(torn, 0) << "frame " << int(frame->GetMemPtr()[0]) << " to "
                         << int(frame->GetMemPtr()[size - 1]);
      EXPECT_TRUE(worker.IsFrameIntact(sequence));
      EXPECT_FALSE(worker.IsFrameIntact(held));
    }
  }
}

// The acquisition thread is held back while the stream comes round the whole ring and more: the
// frames it missed count, so a reader goes on from the newest frame, numbered as the stream has
// it, and the frame it held is judged overwritten.
TEST(AcquisitionWorker, AThreadTheStreamLappedCountsEveryFrame) {
  struct Row {
    int32_t ring;
    int heldBackFor;  // frames
  } rows[] = {{2, 3}, {2, 4}, {4, 5}, {4, 9}, {8, 9}};
  for (const Row& row : rows) {
    for (bool sequential : {true, false}) {
      SCOPED_TRACE(testing::Message() << "ring " << row.ring << ", held back for " << row.heldBackFor
                                      << (sequential ? ", sequential" : ", newest"));
      StreamScanner scanner;
      AcquisitionWorker worker(&scanner, nullptr);
      uint64_t held = 0;
      ASSERT_NO_FATAL_FAILURE(StartAndTakeTheFirstFrame(scanner, worker, row.ring, sequential, &held));
      Img8Bit* frame = nullptr;
      scanner.heldBackFor = row.heldBackFor;
      scanner.Produce(1);
      scanner.WaitCounted(uint64_t(row.heldBackFor) + 1);
      EXPECT_FALSE(worker.IsFrameIntact(held));
      uint64_t sequence = 0;
      ASSERT_EQ(worker.GetNextImage(&frame, sequential, &sequence), 0);
      EXPECT_EQ(sequence, uint64_t(row.heldBackFor) + 1);
      EXPECT_EQ(Number(frame), row.heldBackFor + 1);
      EXPECT_TRUE(worker.IsFrameIntact(sequence));
      scanner.FreeRun();
      worker.Stop();
    }
  }
}

// Which frame a buffer holds is the buffer's own record, not the order the ring is filled in: a
// stream restarted within the capture (the frame after the restart in the first buffer while the
// count runs on), and a frame the stop finished after the thread's last look with the read after
// it cut off in the buffer of a frame the ring keeps. Each costs frames at most: every frame
// handed out is whole and is the frame its number says.
TEST(AcquisitionWorker, AFrameIsHandedOutOnlyFromTheBufferThatHoldsIt) {
  struct Row {
    const char* name;
    int32_t ring;
    int restartAfter;  // frames; -1: none
    bool finishAtStop;
  } rows[] = {
      {"restart after frame 2", 4, 2, false},      {"restart after frame 3", 4, 3, false},
      {"restart after frame 5", 8, 5, false},      {"frame finished at the stop", 4, -1, true},
      {"frame finished at the stop", 8, -1, true},
  };
  for (const Row& row : rows) {
    for (bool sequential : {true, false}) {
      SCOPED_TRACE(testing::Message()
                   << row.name << ", ring " << row.ring << (sequential ? ", sequential" : ", newest"));
      StreamScanner scanner;
      const size_t size = size_t(scanner.geometry.Width) * size_t(scanner.geometry.Height);
      scanner.paint = [size](uint8_t* b, uint64_t n) { std::memset(b, uint8_t(n), size); };
      scanner.restartAfterFrame = row.restartAfter;
      scanner.finishAtStop = row.finishAtStop;
      scanner.cutOffAtEnd = row.finishAtStop;
      scanner.frameEndWaitMs = 100;
      AcquisitionWorker worker(&scanner, nullptr);
      ASSERT_NO_FATAL_FAILURE(StartAndTakeTheFirstFrame(scanner, worker, row.ring, sequential));
      Img8Bit* frame = nullptr;
      uint64_t sequence = 1;
      int handedOut = 0;
      auto expectTheFrameItsNumberSays = [&] {
        int torn = 0;
        for (size_t i = 0; i < size; ++i) torn += frame->GetMemPtr()[i] != uint8_t(sequence);
        EXPECT_EQ(torn, 0) << "frame " << sequence << " holds " << int(frame->GetMemPtr()[0]) << " to "
                           << int(frame->GetMemPtr()[size - 1]);
        EXPECT_TRUE(worker.IsFrameIntact(sequence));
        ++handedOut;
      };
      if (row.restartAfter >= 0) {
        // A reader that takes each frame as it comes.
        for (uint64_t n = 2; n <= uint64_t(2 * row.ring); ++n) {
          scanner.Produce(1);
          scanner.WaitCounted(n);
          ASSERT_EQ(worker.GetNextImage(&frame, sequential, &sequence), 0) << "frame " << n;
          EXPECT_EQ(sequence, n);
          expectTheFrameItsNumberSays();
        }
      } else {
        // A reader one frame behind the ring's oldest kept frame when the stop comes.
        const uint64_t read = sequential ? 4 : 1;
        for (uint64_t n = 2; n <= read; ++n) {
          scanner.Produce(1);
          scanner.WaitCounted(n);
          ASSERT_EQ(worker.GetNextImage(&frame, true, &sequence), 0);
        }
        scanner.Produce(row.ring - 1);
        scanner.WaitCounted(read + uint64_t(row.ring) - 1);
        worker.Stop();
        for (int i = 0; i < row.ring; ++i) {
          uint64_t previous = sequence;
          if (worker.GetNextImage(&frame, sequential, &sequence) != 0) break;
          EXPECT_GT(sequence, previous);
          expectTheFrameItsNumberSays();
        }
      }
      EXPECT_GT(handedOut, 0);
      scanner.FreeRun();
      worker.Stop();
    }
  }
}

TEST(AcquisitionWorker, TransportFailureInTheThread) {
  StreamScanner scanner;
  scanner.failAtFrame = 2;
  // The thread is still stopping the stream when the failure is reported: it counts as stopped.
  scanner.stopDelayMs = 200;
  AcquisitionWorker worker(&scanner, nullptr);
  ASSERT_NO_FATAL_FAILURE(StartAndTakeTheFirstFrame(scanner, worker));
  scanner.Produce(1);
  Img8Bit* frame = nullptr;
  EXPECT_EQ(worker.GetNextImage(&frame, true), ORVA::ERR_CAPTURE);
  EXPECT_FALSE(worker.IsCapturing());
  EXPECT_EQ(worker.SetIdle(), ORVA::ERR_NOT_CAPTURING);
}

// A frame end the wait gives up on while the stream still runs is late, not lost: the acquisition
// counts it and takes the next frame.
TEST(AcquisitionWorker, ALateFrameEndIsCountedAndTheAcquisitionGoesOn) {
  StreamScanner scanner;
  scanner.lateWaits = 1;
  AcquisitionWorker worker(&scanner, nullptr);
  ASSERT_NO_FATAL_FAILURE(StartAndTakeTheFirstFrame(scanner, worker));
  scanner.Produce(1);
  Img8Bit* frame = nullptr;
  ASSERT_EQ(worker.GetNextImage(&frame, true), 0);
  EXPECT_EQ(Number(frame), 2);
  EXPECT_TRUE(worker.IsCapturing());
  EXPECT_EQ(worker.GetLateFrameEnds(), 1u);
  // A new acquisition counts its own.
  worker.Stop();
  ASSERT_EQ(worker.Start(), 0);
  EXPECT_EQ(worker.GetLateFrameEnds(), 0u);
  scanner.FreeRun();
  worker.Stop();
}

// Frames that stop coming: after ten waits in a row have run out the acquisition ends with the
// failure of the last wait, and the stream is stopped.
TEST(AcquisitionWorker, AStreamWhoseFramesStopEndsTheAcquisition) {
  ftest::Viewer viewer;
  ASSERT_TRUE(viewer.IsValid());
  TraceChannel trace("AcqLate", TRACE_ERROR | TRACE_WARNING);
  StreamScanner scanner;
  AcquisitionWorker worker(&scanner, &trace);
  ASSERT_NO_FATAL_FAILURE(StartAndTakeTheFirstFrame(scanner, worker));
  scanner.frameEndWaitMs = 20;
  Img8Bit* frame = nullptr;
  EXPECT_EQ(worker.GetNextImage(&frame, true), ORVA::ERR_CAPTURE);
  EXPECT_FALSE(worker.IsCapturing());
  EXPECT_EQ(worker.GetLateFrameEnds(), 9u);
  worker.Stop();
  EXPECT_FALSE(scanner.IsStreamActive(0));
  int late = 0;
  bool failed = false;
  for (int i = 0; i < 100 && !failed; ++i) {
    const std::string m = ftest::Narrow(viewer.Next(5000));
    if (m == "<none>") break;
    if (m.find("AcqLate") == std::string::npos) continue;
    late += m.find("ran out while the stream runs (waitResult=-823") != std::string::npos;
    failed = m.find("WaitForImageEnd() failed (waitResult=-823)") != std::string::npos;
  }
  EXPECT_EQ(late, 9);
  EXPECT_TRUE(failed);
}

// A start that fails hands its reason to Start at once: a scanner that another transport streams
// from is busy, any other failure a failed capture. A later start on the freed scanner runs.
TEST(AcquisitionWorker, AFailedStartIsReportedAtOnce) {
  struct Row {
    int transport;
    ORVA::StatusCode expected;
  } rows[] = {{device_io::kStreamBusy, ORVA::ERR_DEVICE_BUSY}, {-1, ORVA::ERR_CAPTURE}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.transport);
    StreamScanner scanner;
    scanner.startResult = row.transport;
    AcquisitionWorker worker(&scanner, nullptr);
    auto mode = Mode(0x11, 0, 4);
    ASSERT_EQ(worker.Configure(mode), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(worker.Start(), row.expected);
    // At once, long before any wait for another's hold could have run out.
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(took, 5.0);
    EXPECT_FALSE(worker.IsCapturing());
    scanner.startResult = 0;
    ASSERT_EQ(worker.Start(), 0);
    scanner.Produce(1);
    Img8Bit* frame = nullptr;
    EXPECT_EQ(worker.GetNextImage(&frame, true), 0);
    scanner.FreeRun();
    worker.Stop();
  }
}

// Another client holds the command exchange and another transport the stream: the thread waits
// out the camera mode's command and then the stream claim, each as long as the transport waits
// for a hold. The start waits for that answer and reports "busy", not a failed capture.
TEST(AcquisitionWorker, AStartBehindTwoHoldsReportsBusy) {
  static constexpr int kHoldMs = 5200;  // a little beyond each of the transport's 5 s waits
  StreamScanner scanner;
  AcquisitionWorker worker(&scanner, nullptr);
  auto mode = Mode(0x11, 0, 4);
  ASSERT_EQ(worker.Configure(mode), 0);
  const auto answer = scanner.fallback;
  scanner.fallback = [answer](const std::string& c) -> device_io_test::Reply {
    if (c.compare(0, 4, "cam ") != 0) return answer(c);
    std::this_thread::sleep_for(std::chrono::milliseconds(kHoldMs));
    return {device_io::OVUSB_TIMEOUT, 0, ""};
  };
  scanner.startDelayMs = kHoldMs;
  scanner.startResult = device_io::kStreamBusy;
  EXPECT_EQ(worker.Start(), ORVA::ERR_DEVICE_BUSY);
  EXPECT_FALSE(worker.IsCapturing());
}

TEST(AcquisitionWorker, StartRefusesAnEmptyRing) {
  StreamScanner scanner;
  AcquisitionWorker worker(&scanner, nullptr);
  EXPECT_EQ(worker.Start(), ORVA::ERR_CAPTURE);
  Img8Bit* frame = nullptr;
  EXPECT_EQ(worker.TakeSingleImage(&frame), ORVA::ERR_CHANNEL_INVALID_CAPTURE_MODE);
}

TEST(AcquisitionWorker, SingleImageDropsInvalidFramesFirst) {
  StreamScanner scanner;
  AcquisitionWorker worker(&scanner, nullptr);
  auto mode = Mode(0x11, 2, 4);
  ASSERT_EQ(worker.Configure(mode), 0);
  Img8Bit* frame = nullptr;
  ASSERT_EQ(worker.TakeSingleImage(&frame), 0);
  EXPECT_EQ(Number(frame), 3);
  ASSERT_EQ(worker.TakeSingleImage(&frame), 0);
  EXPECT_EQ(Number(frame), 4);
}

// Clip windows: granularity, range and the vertical flip.
TEST(AcquisitionWorker, CameraWindow) {
  struct Row {
    bool clip;
    int32_t x, y, w, h;
    bool flip;
    int expected;
    const char* command;  // the setting command, or null
  } rows[] = {
      {false, -1, -1, -1, -1, true, 0, "pvm 11 0 0 1200 1000"},
      {true, 0, 10, 100, 200, false, -1, nullptr},  // 100 is no multiple of 8
      {true, 0, 10, 96, 200, true, 0, "pvm 11 0 790 96 200"},
      {true, 8, 10, 96, 200, false, 0, "pvm 11 8 10 96 200"},
      {true, 1200, 0, 8, 8, false, -1, nullptr},
      {true, 0, 900, 96, 200, false, -1, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.x * 1000 + row.w);
    StreamScanner scanner;
    scanner.script["pvm 11"] = {0, 0, "0 0 1200 1000 1200 1000"};
    AcquisitionWorker worker(&scanner, nullptr);
    ORVA::CaptureModeSettings_WithHardwareClipping mode(ORVA::FINGER_FLAT_0500, 500, 500, 500, 500, 500, 500,
                                                        0x11, false, 0, 2, nullptr, nullptr, 0, 0, false, 0,
                                                        nullptr, true, row.flip, 8);
    scanner.sent.clear();
    EXPECT_EQ(worker.Configure(row.clip, row.x, row.y, row.w, row.h, mode), row.expected);
    bool sentSetting = false;
    for (const std::string& c : scanner.sent)
      if (c.compare(0, 4, "pvm ") == 0 && c != "pvm 11") {
        sentSetting = true;
        EXPECT_EQ(c, row.command ? row.command : "");
      }
    EXPECT_EQ(sentSetting, row.command != nullptr);
  }
}

TEST(AcquisitionWorker, WindowAnswerWithoutSixNumbers) {
  StreamScanner scanner;
  scanner.script["pvm 11"] = {0, 0, "0 0 1200 1000"};
  AcquisitionWorker worker(&scanner, nullptr);
  ORVA::CaptureModeSettings_WithHardwareClipping mode(ORVA::FINGER_FLAT_0500, 500, 500, 500, 500, 500, 500,
                                                      0x11, false, 0, 2, nullptr, nullptr, 0, 0, false, 0,
                                                      nullptr, true, false, 4);
  EXPECT_EQ(worker.Configure(mode), ORVA::ERR_DEVICE_READ_PARAM);
}

TEST(AcquisitionWorker, SingleShotPollsTheScanStatus) {
  StreamScanner scanner;
  int polls = 0;
  scanner.fallback = [&polls](const std::string& c) -> device_io_test::Reply {
    if (c == "ios") return {0, 0, ++polls < 3 ? "0" : "1"};
    return {0, 0, ""};
  };
  AcquisitionWorker worker(&scanner, nullptr);
  CaptureModeSettings_Default shot(ORVA::FINGER_FLAT_0500, 500, 500, 500, 500, 500, 500, 0x21, true, 0, 2,
                                   nullptr, nullptr, 0, 0);
  ASSERT_EQ(worker.Configure(shot), 0);
  vlThread::SyncSignal2 done(true);
  Img8Bit* frame = nullptr;
  // The acquisition of the fake returns at once; the poller is then stopped or has finished.
  ASSERT_EQ(worker.ScanSingleShotImage(&frame, &done), 0);
  EXPECT_EQ(Number(frame), 1);
  auto mode = Mode(0x11, 1, 2);
  ASSERT_EQ(worker.Configure(mode), 0);
  EXPECT_EQ(worker.ScanSingleShotImage(&frame, &done), ORVA::ERR_DEVICE_INVALID_PARAM);
}

}  // namespace
