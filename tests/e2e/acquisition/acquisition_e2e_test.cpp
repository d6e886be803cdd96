// The acquisition worker against simulated scanners through devhost: frames of the configured
// camera mode at the sensor's pace, the frames dropped after an optical change, the wait limit, a
// 2 x 2 micro-scan put together from four sub-frames, the scan check over prepared scenes, a
// single shot with its status poller, a frame the transport overwrote under a slow consumer, the
// frames after a broken transfer of each kind restarted the stream, an IEEE 1394 stream that
// lapped the thread following it, and
// the scanner's stream free for another transport once a single image, a shot or a scan is taken,
// and a live acquisition that rides out a host that stalls once and the second family's capture
// restarts, but ends when the scanner is gone.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "channel/AcquisitionWorker.h"
#include "channel/LineAnalyzer.h"
#include "channel/MicroScanSettings.h"
#include "devhost_daemon/daemon_process.h"
#include "device_io/Device_IEEE1394.h"
#include "device_io/Device_Usb.h"
#include "device_io/Device_Usb_Us.h"
#include "device_io/ScannerInterfaceClasses.h"
#include "scanner/EnumNames.h"
#include "sim/scene_generator.h"
#include "transport_chain.h"

using transport_e2e::Chain;
using transport_e2e::Eventually;

namespace {

using Clock = std::chrono::steady_clock;

// A mode of the first USB family's tenprint scanner (fingerprint and palm cameras).
struct Mode {
  int32_t camMode;
  int32_t width, height, frameTime;
};
constexpr Mode kRollSection{0x84, 1040, 1024, 20};
constexpr Mode kFlat{0x80, 2080, 2048, 40};
constexpr Mode kPalm500{0x00, 4560, 3024, 100};
constexpr Mode kPalmPreview{0x02, 1164, 756, 25};

// The image tag of a frame (low four bits of the first row's byte W-8).
int tagOf(const Img8Bit& frame) {
  return frame.GetLine(0)[frame.GetWidth() - 8] & 0x0F;
}

// The rows are those of one frame: each carries the first row's tag, and the row counter (byte
// W-5) runs on by one.
bool rowsOfOneFrame(const Img8Bit& frame) {
  const int32_t w = frame.GetWidth();
  if (w < 8) return false;
  const uint8_t* first = frame.GetLine(0);
  for (int32_t y = 1; y < frame.GetHeight(); ++y) {
    const uint8_t* row = frame.GetLine(y);
    if ((row[w - 8] & 0x0F) != (first[w - 8] & 0x0F) || uint8_t(row[w - 5] - first[w - 5]) != uint8_t(y))
      return false;
  }
  return true;
}

// Frames handed out one after the other: each one whole, numbered after the one before, its tag
// running on with the number, ahead of it by at most the frames lost before they were counted
// (a frame of another buffer is a ring or more off). A frame the worker finds overwritten after
// it was read (a reader slower than the stream) is left out.
class FrameRun {
 public:
  FrameRun(ORVA::AcquisitionWorker& worker, int lostUncounted)
      : worker_(worker), lostUncounted_(lostUncounted) {}
  void Expect(const Img8Bit& frame, uint64_t sequence) {
    const bool whole = rowsOfOneFrame(frame);
    const int tag = tagOf(frame);
    if (!worker_.IsFrameIntact(sequence)) return;
    EXPECT_TRUE(whole) << "frame " << sequence;
    EXPECT_GT(sequence, previous_);
    if (previousTag_ >= 0) {
      const int ahead = int((uint64_t(tag - previousTag_ + 16) - (sequence - previous_) % 16) % 16);
      EXPECT_LE(ahead, lostUncounted_)
          << "frame " << sequence << ": tag " << tag << " after frame " << previous_ << "'s " << previousTag_;
    }
    previousTag_ = tag;
    previous_ = sequence;
  }

 private:
  ORVA::AcquisitionWorker& worker_;
  const int lostUncounted_;
  int previousTag_ = -1;
  uint64_t previous_ = 0;
};

// An IEEE 1394 transport whose frame-end answer, once asked to, comes only after that many more
// frame ends: the thread that follows the stream wakes a ring or more late, as a thread the
// machine did not run for a while. The simulated scanner streams its one geometry on this bus, so
// its camera mode stays as it is.
class LateFrameEnds : public device_io::Device_IEEE1394 {
 public:
  using Device_IEEE1394::Device_IEEE1394;
  std::atomic<int> holdFor{0};
  using Device_IEEE1394::ExecuteCmd;
  int ExecuteCmd(const char* command, uint8_t* status, int32_t format, void* answer, uint32_t size) override {
    if (std::strncmp(command, "cam ", 4) == 0) {
      if (status) *status = 0;
      return 0;
    }
    return Device_IEEE1394::ExecuteCmd(command, status, format, answer, size);
  }
  // Once asked to, the stop takes effect only after that many more frames.
  std::atomic<int> stopLateBy{0};
  std::atomic<int> frameEnds{0};  // answered
  int WaitforImageEnd(int stream) override {
    int result = Device_IEEE1394::WaitforImageEnd(stream);
    for (int held = holdFor.exchange(0); result == 0 && held > 0; --held)
      result = Device_IEEE1394::WaitforImageEnd(stream);
    ++frameEnds;
    return result;
  }
  int StopAcqusition(int stream) override {
    for (int late = stopLateBy.exchange(0); late > 0 && Device_IEEE1394::WaitforImageEnd(stream) == 0;
         --late) {
    }
    return Device_IEEE1394::StopAcqusition(stream);
  }
};

class AcquisitionChain : public Chain {
 protected:
  void Open(const std::string& model, const std::string& serial, const std::string& scene = "empty") {
    Plug(model, serial);
    Ctl({"scene", serial, scene});
    const std::string path = PathOf(serial);
    ASSERT_FALSE(path.empty()) << serial << " not enumerated";
    device_ = std::make_unique<device_io::Device_Usb>(path);
    ASSERT_EQ(0, device_->Init());
    serial_ = serial;
  }
  void TearDown() override {
    worker_.reset();
    lana_.reset();
    scanMode_.reset();
    if (device_) device_->Exit();
    device_.reset();
    Chain::TearDown();
  }
  std::unique_ptr<ORVA::CaptureModeSettings> Settings(int32_t camMode, int32_t invalid, int32_t bufLen,
                                                      ORVA::MicroScanSettings* microScan = nullptr,
                                                      bool singleShot = false) {
    return std::make_unique<ORVA::CaptureModeSettings_Default>(ORVA::FINGER_FLAT_1000, 1220, 1200, 1000, 1000,
                                                               1000, 1000, camMode, singleShot, invalid,
                                                               bufLen, microScan, nullptr, 32, 32);
  }
  ORVA::AcquisitionWorker& Worker() {
    if (!worker_) worker_ = std::make_unique<ORVA::AcquisitionWorker>(device_.get(), nullptr);
    return *worker_;
  }
  // The mode's micro-scan settings with the scanner's scan table read in.
  static ORVA::MicroScanSettings* MicroScan(device_io::Device* device) {
    const int32_t grid[2] = {2, 2}, units[2] = {800, 800}, shift[2] = {2, 2};
    auto* settings = new ORVA::MicroScanSettings(grid, 0.0, 0.0, units, shift, {});
    EXPECT_EQ(ORVA::STATUS_OK, settings->ReadScanTable(device));
    return settings;
  }

  // The micro-scanning 500 ppi mode with the scanner's table, and the line analyzer for its frames.
  void ConfigureScan() {
    scanMode_ = Settings(kPalm500.camMode, 0, 4, MicroScan(device_.get()));
    ASSERT_EQ(ORVA::STATUS_OK, Worker().Configure(*scanMode_));
    lana_ = std::make_unique<ORVA::LineAnalyzer>(device_.get(), ORVA::LineAnalyzerConfig{16, 256});
    const ORVA::ImageGeometry& g = scanMode_->GetImageGeometry();
    ASSERT_EQ(ORVA::STATUS_OK, lana_->Configure(g.Width, g.Height, g.OffsX, g.OffsY, 32, 32));
  }

  std::unique_ptr<device_io::Device_Usb> device_;
  std::unique_ptr<ORVA::AcquisitionWorker> worker_;
  std::unique_ptr<ORVA::CaptureModeSettings> scanMode_;
  std::unique_ptr<ORVA::LineAnalyzer> lana_;
  std::string serial_;
};

TEST_F(AcquisitionChain, FramesOfTheCameraModeComeInOrderAtTheSensorsPace) {
  Open("ORVAR7A", "ACQ1", "finger");
  auto mode = Settings(kRollSection.camMode, 2, 8);
  ORVA::AcquisitionWorker& worker = Worker();
  ASSERT_EQ(ORVA::STATUS_OK, worker.Configure(*mode));
  const ORVA::ImageGeometry& g = mode->GetImageGeometry();
  EXPECT_EQ(g.Width, kRollSection.width);
  EXPECT_EQ(g.Height, kRollSection.height);
  EXPECT_EQ(g.OffsX, 512);
  EXPECT_EQ(g.FrameTime, kRollSection.frameTime);
  EXPECT_EQ(g.CamMode, kRollSection.camMode);
  const auto start = Clock::now();
  ASSERT_EQ(ORVA::STATUS_OK, worker.Start());
  Img8Bit* frame = nullptr;
  ASSERT_EQ(ORVA::STATUS_OK, worker.GetNextImage(&frame, true));
  int previous = tagOf(*frame);
  const int kFrames = 12;
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_EQ(ORVA::STATUS_OK, worker.GetNextImage(&frame, true)) << i;
    ASSERT_EQ(frame->GetWidth(), kRollSection.width);
    ASSERT_EQ(device_->CheckFrame(frame->GetLine(0), frame->GetWidth(), frame->GetHeight()), 0);
    // Each frame is the next the sensor made: none lost, none twice.
    EXPECT_EQ(tagOf(*frame), (previous + 1) % 16) << i;
    previous = tagOf(*frame);
  }
  // The sensor never runs ahead of its frame time: it made the kFrames + 1 frames one after the
  // other since the start. (Frames that waited in the ring behind a late one are handed out
  // faster than that.)
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(kFrames * kRollSection.frameTime));
  EXPECT_GT(worker.GetFrameTime(), 0.0);
  EXPECT_EQ(ORVA::STATUS_OK, worker.Stop());
}

// The live acquisition meets what stops its frames: devhost stopped for a while (frame ends come
// late, the frames after them are handed out), and the scanner pulled out (the acquisition ends).
TEST_F(AcquisitionChain, ALiveAcquisitionRidesOutAStallButNotALostScanner) {
  // Generous: the acquisition ends well inside the worker's wait for a frame.
  const auto bound = std::chrono::seconds(20);
  struct Case {
    const char* name;
    const char* serial;
    bool goesOn;
  } cases[] = {{"devhost stalls", "ACQ12", true}, {"scanner unplugged", "ACQ13", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    worker_.reset();
    if (device_) device_->Exit();
    Open("ORVAR7A", c.serial, "finger");
    ASSERT_TRUE(device_);
    // 40 ms frames: each frame-end wait lasts 200 ms.
    auto mode = Settings(kFlat.camMode, 0, 4);
    ORVA::AcquisitionWorker& worker = Worker();
    ASSERT_EQ(ORVA::STATUS_OK, worker.Configure(*mode));
    ASSERT_EQ(ORVA::STATUS_OK, worker.Start());
    Img8Bit* frame = nullptr;
    ASSERT_EQ(ORVA::STATUS_OK, worker.GetNextImage(&frame, true));
    if (c.goesOn) {
      // Three or four frame-end waits run out meanwhile.
      ASSERT_EQ(0, ::kill(daemon_->pid(), SIGSTOP));
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      ASSERT_EQ(0, ::kill(daemon_->pid(), SIGCONT));
    } else {
      Ctl({"unplug", c.serial});
    }
    const auto start = Clock::now();
    ORVA::StatusCode rc = ORVA::STATUS_OK;
    for (int i = 0; i < 5 && rc == ORVA::STATUS_OK; ++i) rc = worker.GetNextImage(&frame, true);
    const auto took = Clock::now() - start;
    if (c.goesOn) {
      EXPECT_EQ(ORVA::STATUS_OK, rc);
      EXPECT_TRUE(worker.IsCapturing());
      EXPECT_GE(worker.GetLateFrameEnds(), 1u);
      EXPECT_EQ(device_->CheckFrame(frame->GetLine(0), frame->GetWidth(), frame->GetHeight()), 0);
    } else {
      EXPECT_EQ(ORVA::ERR_CAPTURE, rc);
      EXPECT_FALSE(worker.IsCapturing());
      EXPECT_LT(took, bound) << std::chrono::duration<double>(took).count() << " s";
    }
    std::printf("%s: %u late frame ends, then %d after %.2f s\n", c.name, worker.GetLateFrameEnds(), rc,
                std::chrono::duration<double>(took).count());
    EXPECT_EQ(ORVA::STATUS_OK, worker.Stop());
  }
}

// The second family restarts its sensor's capture after a damaged or overflowing frame and
// announces no frame meanwhile: the live acquisition goes on over the restarts.
TEST_F(AcquisitionChain, ALiveAcquisitionOfTheSecondFamilyGoesOnOverItsCaptureRestarts) {
  for (const char* fault : {"corrupt", "overflow"}) {
    SCOPED_TRACE(fault);
    const std::string serial = std::string("ACQ14") + fault[0];
    Ctl({"plug", "QUORL_Q4C", serial, "--product", "0x0105"});
    device_io::Device_Usb_Us quorl(PathOf(serial));
    ASSERT_EQ(0, quorl.Init());
    {
      auto mode = Settings(0x80, 0, 4);  // 33 ms frames
      ORVA::AcquisitionWorker worker(&quorl, nullptr);
      ASSERT_EQ(ORVA::STATUS_OK, worker.Configure(*mode));
      ASSERT_EQ(ORVA::STATUS_OK, worker.Start());
      Img8Bit* frame = nullptr;
      ASSERT_EQ(ORVA::STATUS_OK, worker.GetNextImage(&frame, true));
      Ctl({"fault", serial, fault, "--skip", "2", "--count", "5"});
      for (int i = 0; i < 40; ++i) ASSERT_EQ(ORVA::STATUS_OK, worker.GetNextImage(&frame, true)) << i;
      EXPECT_TRUE(worker.IsCapturing());
      std::printf("%s: %u late frame ends\n", fault, worker.GetLateFrameEnds());
    }
    EXPECT_EQ(0, quorl.Exit());
  }
}

TEST_F(AcquisitionChain, TheWaitLimitAllowsForTheFramesToDrop) {
  Open("ORVAR7A", "ACQ2");
  struct Case {
    Mode mode;
    int32_t invalid;
  } cases[] = {{kRollSection, 2}, {kFlat, 0}, {kPalmPreview, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode.camMode);
    auto mode = Settings(c.mode.camMode, c.invalid, 4);
    ASSERT_EQ(ORVA::STATUS_OK, Worker().Configure(*mode));
    EXPECT_EQ(Worker().GetMaxImageTime(), uint32_t((c.invalid + 2) * c.mode.frameTime + 5000));
  }
}

TEST_F(AcquisitionChain, AnOpticalChangeNeverHandsOutTheInvalidFrames) {
  Open("ORVAR7A", "ACQ3", "finger");
  for (int32_t invalid : {1, 3}) {
    SCOPED_TRACE(invalid);
    auto mode = Settings(kFlat.camMode, invalid, 8);
    ORVA::AcquisitionWorker& worker = Worker();
    ASSERT_EQ(ORVA::STATUS_OK, worker.Configure(*mode));
    ASSERT_EQ(ORVA::STATUS_OK, worker.Start());
    Img8Bit* frame = nullptr;
    ASSERT_EQ(ORVA::STATUS_OK, worker.GetNextImage(&frame, true));
    const int before = tagOf(*frame);
    worker.InvalidateImages(false);
    EXPECT_TRUE(worker.ImagesInvalidated());
    ASSERT_EQ(ORVA::STATUS_OK, worker.GetNextImage(&frame, true));
    // The invalid count of frames after the change is never handed out. Frames that came between
    // the two calls count as taken, and a pass that finds two frames drops both: on a loaded
    // machine the frame handed out may be newer still.
    const int newer = (tagOf(*frame) - before + 16) % 16;
    EXPECT_GE(newer, invalid + 1);
    EXPECT_FALSE(worker.ImagesInvalidated());
    ASSERT_EQ(ORVA::STATUS_OK, worker.Release(true));
  }
}

TEST_F(AcquisitionChain, AFrameTheTransportOverwroteIsToldApart) {
  Open("ORVAR7A", "ACQ4", "finger");
  auto mode = Settings(kFlat.camMode, 0, 4);
  ORVA::AcquisitionWorker& worker = Worker();
  ASSERT_EQ(ORVA::STATUS_OK, worker.Configure(*mode));
  ASSERT_EQ(ORVA::STATUS_OK, worker.Start());
  Img8Bit* frame = nullptr;
  uint64_t sequence = 0;
  ASSERT_EQ(ORVA::STATUS_OK, worker.GetNextImage(&frame, true, &sequence));
  const int tag = tagOf(*frame);
  // Checked at once, the frame is whole.
  EXPECT_TRUE(worker.IsFrameIntact(sequence));
  // A slow consumer: the ring comes round to the frame's buffer while it is held.
  ASSERT_TRUE(Eventually([&] { return !worker.IsFrameIntact(sequence); }, 20000));
  ASSERT_TRUE(Eventually([&] { return tagOf(*frame) != tag; }, 20000)) << "the buffer was not refilled";
  EXPECT_FALSE(worker.IsFrameIntact(sequence));
  // The frames after it are whole again.
  uint64_t next = 0;
  ASSERT_EQ(ORVA::STATUS_OK, worker.GetNextImage(&frame, false, &next));
  EXPECT_GT(next, sequence);
  EXPECT_TRUE(worker.IsFrameIntact(next));
  EXPECT_EQ(ORVA::STATUS_OK, worker.Stop());
}

// A broken transfer of each kind restarts the transport's stream within the capture: the frame
// after it goes to the first buffer while the frame count runs on, and the ring still holds the
// frames of an earlier capture. Every frame handed out after the break is one whole frame of this
// capture, the one its number says (what the break and the restart cost is dropped).
TEST_F(AcquisitionChain, FramesAfterABrokenTransferAreTheOnesTheirNumbersSay) {
  // A frame of the mode takes 3 driver stages: the transfer faults hit the third frame's first
  // stage; the sensor's overflow counts frames.
  const std::vector<std::vector<std::string>> faults = {
      {"xact", "--skip", "6"}, {"short", "--skip", "6", "--length", "100"}, {"overflow", "--skip", "2"}};
  // The frames a break can lose before the transport counts them.
  constexpr int kLostToTheBreak = 2;
  int n = 0;
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault[0]);
    const std::string serial = "ACQB" + std::to_string(n++);
    Open("ORVAR7A", serial, "finger");
    if (HasFatalFailure()) return;
    {
      auto mode = Settings(kRollSection.camMode, 0, 4);
      ORVA::AcquisitionWorker worker(device_.get(), nullptr);
      ASSERT_EQ(ORVA::STATUS_OK, worker.Configure(*mode));
      auto takeFrames = [&](int count) {
        FrameRun run(worker, kLostToTheBreak);
        for (int i = 0; i < count; ++i) {
          Img8Bit* frame = nullptr;
          uint64_t sequence = 0;
          ASSERT_EQ(ORVA::STATUS_OK, worker.GetNextImage(&frame, true, &sequence)) << i;
          run.Expect(*frame, sequence);
        }
      };
      ASSERT_EQ(ORVA::STATUS_OK, worker.Start());
      takeFrames(4);
      if (HasFatalFailure()) return;
      ASSERT_EQ(ORVA::STATUS_OK, worker.Stop());
      std::vector<std::string> words = {"fault", serial};
      words.insert(words.end(), fault.begin(), fault.end());
      Ctl(words);
      ASSERT_EQ(ORVA::STATUS_OK, worker.Start());
      takeFrames(8);
      if (HasFatalFailure()) return;
      EXPECT_EQ(ORVA::STATUS_OK, worker.Stop());
    }
    EXPECT_EQ(0, device_->Exit());
    device_.reset();
  }
}

class Ieee1394Acquisition : public AcquisitionChain {
 protected:
  static constexpr int32_t kRing = 4;
  // The frames the bus may lose in a row while the receive has no buffer attached (it keeps one
  // attached at a time).
  static constexpr int kLostOnTheBus = kRing - 1;

  // An ORVAR7A on devhost's IEEE 1394 bus at its slowest frame rate (the bus loses a frame only
  // when the receive leaves it without a buffer that long), the worker streaming into a ring of
  // kRing. The stream's first frames, which a busy machine's start loses most, are taken.
  void Start(const std::string& serial) {
    Ctl({"plug", "ORVAR7A", serial, "--bus", "1394"});
    const std::string path = PathOf(serial, device_io::kIeee1394ScannerInterfaceClass);
    ASSERT_FALSE(path.empty()) << serial << " not enumerated";
    device1394_ = std::make_unique<LateFrameEnds>(path);
    ASSERT_EQ(0, device1394_->Init());
    uint8_t flag = 0;
    ASSERT_EQ(0, device1394_->ExecuteCmd("fsh 1", &flag, device_io::ANSWER_NONE, nullptr));
    mode_ = Settings(kRollSection.camMode, 0, kRing);
    worker1394_ = std::make_unique<ORVA::AcquisitionWorker>(device1394_.get(), nullptr);
    ASSERT_EQ(ORVA::STATUS_OK, worker1394_->Configure(*mode_));
    ASSERT_EQ(ORVA::STATUS_OK, worker1394_->Start());
    Img8Bit* frame = nullptr;
    for (int i = 0; i < 2; ++i) ASSERT_EQ(ORVA::STATUS_OK, worker1394_->GetNextImage(&frame, true)) << i;
  }
  void End(const std::string& serial) {
    worker1394_.reset();
    if (device1394_) {
      EXPECT_EQ(0, device1394_->Exit());
    }
    device1394_.reset();
    Ctl({"unplug", serial});
  }
  void TearDown() override {
    worker1394_.reset();
    if (device1394_) device1394_->Exit();
    device1394_.reset();
    AcquisitionChain::TearDown();
  }

  std::unique_ptr<LateFrameEnds> device1394_;
  std::unique_ptr<ORVA::CaptureModeSettings> mode_;
  std::unique_ptr<ORVA::AcquisitionWorker> worker1394_;
};

// The thread that follows an IEEE 1394 stream wakes once a ring or more of frames late (the
// ring's laps): every frame handed out is then one whole frame, the one its number says.
TEST_F(Ieee1394Acquisition, AThreadTheStreamLappedHandsOutTheFramesTheirNumbersSay) {
  for (int lapped : {kRing, kRing + 1, 2 * kRing}) {
    SCOPED_TRACE(lapped);
    const std::string serial = "ACQL" + std::to_string(lapped);
    Start(serial);
    if (HasFatalFailure()) return;
    ORVA::AcquisitionWorker& worker = *worker1394_;
    FrameRun run(worker, kLostOnTheBus);
    for (int i = 0; i < 10; ++i) {
      // The second frame is the last the thread sees in time.
      if (i == 2) device1394_->holdFor = lapped;
      Img8Bit* frame = nullptr;
      uint64_t sequence = 0;
      ASSERT_EQ(ORVA::STATUS_OK, worker.GetNextImage(&frame, true, &sequence)) << i;
      run.Expect(*frame, sequence);
    }
    EXPECT_EQ(ORVA::STATUS_OK, worker.Stop());
    End(serial);
  }
}

// Frames the IEEE 1394 transport finishes after the thread's last look and before the stop takes
// effect go to buffers of frames the ring keeps: what is handed out after the stop is still one
// whole frame, the one its number says.
TEST_F(Ieee1394Acquisition, AFrameFinishedAtTheStopIsNotHandedOutForAnother) {
  for (int late : {2, 3}) {
    SCOPED_TRACE(late);
    const std::string serial = "ACQS" + std::to_string(late);
    Start(serial);
    if (HasFatalFailure()) return;
    ORVA::AcquisitionWorker& worker = *worker1394_;
    LateFrameEnds& device = *device1394_;
    FrameRun run(worker, kLostOnTheBus);
    Img8Bit* frame = nullptr;
    uint64_t sequence = 0;
    ASSERT_EQ(ORVA::STATUS_OK, worker.GetNextImage(&frame, true, &sequence));
    run.Expect(*frame, sequence);
    // The reader stays behind by the frames the ring keeps (all but the one being filled); the
    // thread still counts the frame it waits for when the stop comes.
    const int seen = device.frameEnds;
    ASSERT_TRUE(Eventually([&] { return device.frameEnds >= seen + kRing - 2; }));
    device.stopLateBy = late;
    EXPECT_EQ(ORVA::STATUS_OK, worker.Stop());
    for (int i = 0; i < kRing && worker.GetNextImage(&frame, true, &sequence) == ORVA::STATUS_OK; ++i)
      run.Expect(*frame, sequence);
    End(serial);
  }
}

TEST_F(AcquisitionChain, AMicroScanPutsFourSubFramesTogether) {
  Open("ORVAR7A", "ACQ5", "finger");
  ConfigureScan();
  ASSERT_TRUE(lana_);
  ORVA::AcquisitionWorker& worker = Worker();
  ORVA::LineAnalyzer& lana = *lana_;
  vlThread::SyncSignal2 progress(true);
  Img8Bit* full = nullptr;
  ASSERT_EQ(ORVA::STATUS_OK, worker.Scan(&lana, true, &full, &progress));
  EXPECT_TRUE(progress.IsSet());
  ASSERT_NE(full, nullptr);
  ASSERT_EQ(full->GetWidth(), 2 * kPalm500.width);
  ASSERT_EQ(full->GetHeight(), 2 * kPalm500.height);
  // The platen at twice the resolution, as the scene lies on it.
  const uint32_t w = uint32_t(full->GetWidth()), h = uint32_t(full->GetHeight());
  std::vector<uint8_t> platen(size_t(w) * h);
  sim::scene::SceneGenerator scene(sim::scene::Kind::kStillFinger, 1000);
  scene.Render(platen.data(), w, h, 32, 0);
  size_t agree = 0, dark = 0;
  const uint8_t threshold = sim::scene::kObjectThreshold;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w - 32; ++x) {
      const bool object = full->GetLine(int32_t(y))[x] < threshold;
      agree += object == (platen[size_t(y) * w + x] < threshold);
      dark += object;
    }
  EXPECT_GT(dark, size_t(100000));  // the finger
  EXPECT_GT(double(agree) / (double(w - 32) * h), 0.99);
  EXPECT_GT(worker.GetFrameTime(), 0.0);
}

TEST_F(AcquisitionChain, TheScanCheckOverPreparedScenes) {
  Open("ORVAR7A", "ACQ6");
  ConfigureScan();
  ASSERT_TRUE(lana_);
  ORVA::AcquisitionWorker& worker = Worker();
  ORVA::LineAnalyzer& lana = *lana_;
  struct Case {
    const char* scene;
    bool liftDuringScan;
    ORVA::StatusCode expected;
  } cases[] = {
      {"empty", false, ORVA::WRN_NO_OBJECT},
      {"finger", false, ORVA::STATUS_OK},
      {"hand", false, ORVA::STATUS_OK},
      {"finger", true, ORVA::WRN_BAD_SCAN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.scene) + (c.liftDuringScan ? " lifted" : ""));
    Ctl({"scene", serial_, c.scene});
    Img8Bit* full = nullptr;
    auto scan = std::async(std::launch::async, [&] { return worker.Scan(&lana, true, &full, nullptr); });
    if (c.liftDuringScan) {
      // The finger leaves the platen once the first sub-frame is in (the scan before ended at 3).
      ASSERT_TRUE(Eventually([&] { return device_->GetLastNumber(0) == 0; }, 20000));
      Ctl({"scene", serial_, "empty"});
    }
    EXPECT_EQ(scan.get(), c.expected);
  }
}

TEST_F(AcquisitionChain, ASingleShotPollsItsStatus) {
  Open("ORVAR5B", "ACQ7", "finger");
  auto mode = Settings(0x80, 0, 2, nullptr, true);
  ORVA::AcquisitionWorker& worker = Worker();
  ASSERT_EQ(ORVA::STATUS_OK, worker.Configure(*mode));
  TakeCommands("ACQ7");
  vlThread::SyncSignal2 progress(true);
  Img8Bit* shot = nullptr;
  ASSERT_EQ(ORVA::STATUS_OK, worker.ScanSingleShotImage(&shot, &progress));
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(shot->GetWidth(), 1608);
  EXPECT_EQ(shot->GetHeight(), 1500);
  // The camera was switched to the shot's mode and the poller asked for its status.
  auto commands = TakeCommands("ACQ7");
  EXPECT_EQ(commands.front(), "cam 80");
  EXPECT_NE(std::find(commands.begin(), commands.end(), "ios"), commands.end());
}

TEST_F(AcquisitionChain, ASingleImageAShotOrAScanLeavesTheStreamToAnotherTransport) {
  struct Case {
    const char* name;
    const char* model;
    const char* serial;
    std::function<ORVA::StatusCode()> take;
  };
  const Case cases[] = {
      {"single image", "ORVAR7A", "ACQ8",
       [this] {
         scanMode_ = Settings(kFlat.camMode, 0, 4);
         ORVA::StatusCode rc = Worker().Configure(*scanMode_);
         Img8Bit* image = nullptr;
         return rc != ORVA::STATUS_OK ? rc : Worker().TakeSingleImage(&image);
       }},
      {"single shot", "ORVAR5B", "ACQ9",
       [this] {
         scanMode_ = Settings(0x80, 0, 2, nullptr, true);
         ORVA::StatusCode rc = Worker().Configure(*scanMode_);
         Img8Bit* shot = nullptr;
         return rc != ORVA::STATUS_OK ? rc : Worker().ScanSingleShotImage(&shot, nullptr);
       }},
      {"micro-scan", "ORVAR7A", "ACQ10",
       [this] {
         ConfigureScan();
         Img8Bit* full = nullptr;
         return lana_ ? Worker().Scan(lana_.get(), true, &full, nullptr) : ORVA::ERR_CAPTURE;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    worker_.reset();
    lana_.reset();
    scanMode_.reset();
    if (device_) device_->Exit();
    Open(c.model, c.serial, "finger");
    ASSERT_TRUE(device_);
    ASSERT_EQ(ORVA::STATUS_OK, c.take());
    // The worker and its transport stay as they are; a second transport streams at once.
    device_io::Device_Usb other(PathOf(c.serial));
    ASSERT_EQ(0, other.Init());
    ASSERT_EQ(0, other.Config(0, device_io::CONFIG_QUERY_GEOMETRY | device_io::CONFIG_ALLOCATE_BUFFERS, 4));
    EXPECT_EQ(0, other.AcquireSquence(0, true));
    EXPECT_EQ(0, other.ReleaseBuffers(0));
    EXPECT_EQ(0, other.Exit());
  }
}

TEST_F(AcquisitionChain, ASingleImageWhileAnotherTransportStreamsFindsTheScannerBusy) {
  Open("ORVAR7A", "ACQ11", "finger");
  auto mode = Settings(kFlat.camMode, 0, 4);
  ASSERT_EQ(ORVA::STATUS_OK, Worker().Configure(*mode));
  // The other streams in the camera mode the worker set.
  device_io::Device_Usb other(PathOf("ACQ11"));
  ASSERT_EQ(0, other.Init());
  ASSERT_EQ(0, other.Config(0, device_io::CONFIG_QUERY_GEOMETRY | device_io::CONFIG_ALLOCATE_BUFFERS, 4));
  ASSERT_EQ(0, other.AcquireEndless(0));
  ASSERT_EQ(0, transport_e2e::NextFrameEnd(other));
  Img8Bit* image = nullptr;
  EXPECT_EQ(ORVA::ERR_DEVICE_BUSY, Worker().TakeSingleImage(&image));
  // The other capture goes on.
  EXPECT_EQ(0, transport_e2e::NextFrameEnd(other));
  EXPECT_EQ(0, other.StopAcqusition(0));
  EXPECT_EQ(0, other.ReleaseBuffers(0));
  EXPECT_EQ(0, other.Exit());
}

}  // namespace
