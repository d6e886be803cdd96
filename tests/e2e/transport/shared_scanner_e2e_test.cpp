// One scanner, several processes: a capture goes on while orva-list-devices lists the scanners
// again and again, two processes' command exchanges never mix, a second orva-capture is refused
// while another process streams but not after another's one-shot capture, orva-capture fails
// when its frames do, in the sequence or in the endless capture after it, and a hung holder of the
// command lock holds up a block read and a listing no longer than the lock's time-out, and while
// another process streams, a single image, a micro-scan and a live capture of this process find
// the scanner busy.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "channel/AcquisitionWorker.h"
#include "channel/CaptureModeSettings.h"
#include "channel/Channel.h"
#include "channel/LineAnalyzer.h"
#include "channel/MicroScanSettings.h"
#include "device_io/Device_Usb.h"
#include "foundation/SyncSignal2.h"
#include "foundation/TraceChannel.h"
#include "orva_test/env.h"
#include "scanner/EnumNames.h"
#include "transport_chain.h"

extern char** environ;

using transport_e2e::Chain;
using transport_e2e::Eventually;

namespace {

constexpr int kStream = 0;
constexpr uint32_t kWidth = 3008, kHeight = 2208;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A program run as a process of its own, its standard output and error in files.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const std::string& name)
      : out_(orva_test::TestDir() + "/" + name + ".out"), err_(orva_test::TestDir() + "/" + name + ".err") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Process() { Wait(); }
  // The exit code (0..255), -1 when it did not run or did not exit.
  int Wait() {
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      pid_ = -1;
    }
    return code_;
  }
  // True once the process has ended, waiting at most ms for it.
  bool Ended(int ms) {
    return Eventually(
        [&] {
          if (pid_ <= 0) return true;
          int status = 0;
          if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
          code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
          pid_ = -1;
          return true;
        },
        ms);
  }
  void Signal(int signal) {
    if (pid_ > 0) ::kill(pid_, signal);
  }
  void Kill() {
    Signal(SIGKILL);
    Wait();
  }
  std::string Out() const { return readFile(out_); }
  std::string Err() const { return readFile(err_); }

 private:
  std::string out_, err_;
  pid_t pid_ = -1;
  int code_ = -1;
};

bool LineWritten(const std::string& path) {
  const std::string text = readFile(path);
  return !text.empty() && text.back() == '\n';
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

int RunProgram(const std::vector<std::string>& argv, std::string* out = nullptr, std::string* err = nullptr) {
  Process p(argv, "run");
  int code = p.Wait();
  if (out) *out = p.Out();
  if (err) *err = p.Err();
  return code;
}

// A capture in this process: sequences of four frames one after the other on a thread of its
// own, until stopped. Every sequence must end well with four new, whole frames.
class Capturing {
 public:
  explicit Capturing(const std::string& path) : device_(path) {
    EXPECT_EQ(0, device_.Init());
    EXPECT_EQ(
        0, device_.Config(kStream, device_io::CONFIG_QUERY_GEOMETRY | device_io::CONFIG_ALLOCATE_BUFFERS, 4));
    thread_ = std::thread([this] { run(); });
  }
  // Waits for the first sequence, so that what follows happens while the stream is held.
  bool Started() {
    return Eventually([&] { return sequences_.load() > 0 || !failure_.empty(); });
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    EXPECT_EQ(0, device_.StopAcqusition(kStream));
    EXPECT_EQ(0, device_.ReleaseBuffers(kStream));
    EXPECT_EQ(0, device_.Exit());
  }
  ~Capturing() {
    if (thread_.joinable()) Stop();
  }
  int Sequences() const { return sequences_; }
  const std::string& Failure() const { return failure_; }

 private:
  void run() {
    while (!stop_ && failure_.empty()) {
      int result = device_.AcquireSquence(kStream, true);
      if (result != 0) {
        failure_ = "sequence " + std::to_string(sequences_) + ": " + std::to_string(result);
        return;
      }
      for (int i = 0; i < 4; ++i) {
        const uint8_t* frame = device_.GetBuffer(kStream, static_cast<uint16_t>(i));
        int number = frame[kWidth - 8] & 0x0F;
        if (device_.CheckFrame(frame, kWidth, kHeight) != 0 ||
            (i > 0 && number != ((previous_ + 1) & 0x0F))) {
          failure_ = "sequence " + std::to_string(sequences_) + ": frame " + std::to_string(i) +
                     " not new and whole";
          return;
        }
        previous_ = number;
      }
      ++sequences_;
    }
  }

  device_io::Device_Usb device_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> sequences_{0};
  std::string failure_;
  int previous_ = 0;
};

// A capture of this process from a scanner: set up first, then started (the part a test times).
class LocalCapture {
 public:
  enum Kind { kSingleImage, kMicroScan, kLive };
  LocalCapture(device_io::Device_Usb& device, Kind kind) : device_(device), kind_(kind) {}
  ~LocalCapture() {
    channel_.reset();
    worker_.reset();
  }

  void Prepare(int32_t camMode) {
    auto settings = [&](ORVA::MicroScanSettings* microScan) {
      return new ORVA::CaptureModeSettings_Default(ORVA::FINGER_FLAT_1000, 1220, 1200, 1000, 1000, 1000, 1000,
                                                   camMode, false, 0, 4, microScan, nullptr, 32, 32);
    };
    if (kind_ == kLive) {
      channel_ = std::make_unique<ORVA::Channel>(
          ORVA::CHANNEL_HALVIK_A, &device_, new TraceChannel(), false,
          std::vector<ORVA::CaptureModeSettings*>{settings(nullptr)}, std::vector<ORVA::IChannelMemory*>{},
          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 2, 1,
          std::vector<ORVA::SharedChannelData*>{}, nullptr, false, false);
      ASSERT_EQ(ORVA::STATUS_OK, channel_->Init(&imageSignal_));
      ASSERT_EQ(ORVA::STATUS_OK, channel_->Activate());
      ASSERT_EQ(ORVA::STATUS_OK, channel_->SetCaptureMode(ORVA::FINGER_FLAT_1000, true));
      return;
    }
    ORVA::MicroScanSettings* microScan = nullptr;
    if (kind_ == kMicroScan) {
      const int32_t grid[2] = {2, 2}, units[2] = {800, 800}, shift[2] = {2, 2};
      microScan = new ORVA::MicroScanSettings(grid, 0.0, 0.0, units, shift, {});
      EXPECT_EQ(ORVA::STATUS_OK, microScan->ReadScanTable(&device_));
    }
    mode_.reset(settings(microScan));
    worker_ = std::make_unique<ORVA::AcquisitionWorker>(&device_, nullptr);
    ASSERT_EQ(ORVA::STATUS_OK, worker_->Configure(*mode_));
    if (kind_ == kMicroScan) {
      lana_ = std::make_unique<ORVA::LineAnalyzer>(&device_, ORVA::LineAnalyzerConfig{16, 256});
      const ORVA::ImageGeometry& g = mode_->GetImageGeometry();
      ASSERT_EQ(ORVA::STATUS_OK, lana_->Configure(g.Width, g.Height, g.OffsX, g.OffsY, 32, 32));
    }
  }

  ORVA::StatusCode Take() {
    Img8Bit* image = nullptr;
    switch (kind_) {
      case kSingleImage:
        return worker_ ? worker_->TakeSingleImage(&image) : ORVA::ERR_CAPTURE;
      case kMicroScan:
        return worker_ && lana_ ? worker_->Scan(lana_.get(), true, &image, nullptr) : ORVA::ERR_CAPTURE;
      case kLive:
        return channel_ ? channel_->StartCapture(0, false) : ORVA::ERR_CAPTURE;
    }
    return ORVA::ERR_CAPTURE;
  }
  // What a reader of the live capture finds afterwards.
  ORVA::StatusCode WaitForImage() { return channel_ ? channel_->WaitForImage(1000, false) : ORVA::STATUS_OK; }
  ORVA::StatusCode Stop() { return channel_ ? channel_->StopCapture(true) : ORVA::STATUS_OK; }

 private:
  device_io::Device_Usb& device_;
  Kind kind_;
  vlThread::SyncSignal2 imageSignal_{true};
  std::unique_ptr<ORVA::CaptureModeSettings> mode_;
  std::unique_ptr<ORVA::AcquisitionWorker> worker_;
  std::unique_ptr<ORVA::LineAnalyzer> lana_;
  std::unique_ptr<ORVA::Channel> channel_;
};

class SharedScanner : public Chain {
 protected:
  std::string PlugHalvik(const std::string& serial) { return PlugModel("HALVIK_12", serial); }
  // Larger frame time than the HALVIK's: an endless capture keeps up on a loaded machine.
  std::string PlugSlowerScanner(const std::string& serial) { return PlugModel("MOSKEL_ID_V2", serial); }
  std::string PlugModel(const std::string& model, const std::string& serial) {
    Plug(model, serial);
    std::string path = PathOf(serial);
    EXPECT_FALSE(path.empty()) << serial << " not enumerated";
    return path;
  }
};

TEST_F(SharedScanner, ACaptureGoesOnWhileAnotherProcessListsTheScanners) {
  StartMonitor();
  const std::string path = PlugHalvik("SHARED1");
  const std::string list = orva_test::BinPath("orva-list-devices");
  std::string out, err;
  // The monitor service has seen the scanner.
  ASSERT_TRUE(Eventually([&] {
    return RunProgram({list}, &out, &err) == 0 && out.find("shared1") != std::string::npos;
  })) << out
      << err;
  Capturing capture(path);
  ASSERT_TRUE(capture.Started()) << capture.Failure();
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(0, RunProgram({list}, &out, &err)) << i << ": " << out << err;
    EXPECT_NE(std::string::npos, out.find("shared1")) << out;
  }
  capture.Stop();
  EXPECT_EQ("", capture.Failure());
  EXPECT_GT(capture.Sequences(), 0);
}

TEST_F(SharedScanner, CommandExchangesOfTwoProcessesNeverMix) {
  const std::string path = PlugHalvik("SHARED2");
  std::string serial, version;
  {
    device_io::Device_Usb device(path);
    ASSERT_EQ(0, device.Init());
    char answer[1024] = {};
    ASSERT_EQ(0, device.ExecuteCmd("sn", nullptr, device_io::ANSWER_TEXT, answer));
    serial = answer;
    ASSERT_EQ(0, device.ExecuteCmd("v", nullptr, device_io::ANSWER_TEXT, answer));
    version = answer;
    ASSERT_EQ(0, device.Exit());
  }
  ASSERT_NE(serial, version);
  const std::string dir = orva_test::TestDir() + "/";
  const std::string probe = orva_test::BinPath("e2e_exchange_probe");
  // Each sends both commands, in opposite orders, so that an answer read by the other shows.
  Process a({probe, path, dir + "ready.a", dir + "go", "300", "sn=" + serial, "v=" + version}, "probe-a");
  Process b({probe, path, dir + "ready.b", dir + "go", "300", "v=" + version, "sn=" + serial}, "probe-b");
  ASSERT_TRUE(Eventually(
      [&] { return readFile(dir + "ready.a") == "ready\n" && readFile(dir + "ready.b") == "ready\n"; }));
  std::ofstream(dir + "go") << "go\n";
  EXPECT_EQ(0, a.Wait()) << a.Out() << a.Err();
  EXPECT_EQ(0, b.Wait()) << b.Out() << b.Err();
  EXPECT_EQ("600 wrong 0\n", a.Out());
  EXPECT_EQ("600 wrong 0\n", b.Out());
}

TEST_F(SharedScanner, ASecondCaptureIsRefusedWhileAnotherProcessStreams) {
  const std::string path = PlugHalvik("SHARED3");
  const std::string captureTool = orva_test::BinPath("orva-capture");
  std::string out, err;
  {
    device_io::Device_Usb streaming(path);
    ASSERT_EQ(0, streaming.Init());
    ASSERT_EQ(0, streaming.Config(kStream,
                                  device_io::CONFIG_QUERY_GEOMETRY | device_io::CONFIG_ALLOCATE_BUFFERS, 4));
    ASSERT_EQ(0, streaming.AcquireEndless(kStream));
    // The transport's busy result; the first capture goes on unharmed.
    EXPECT_EQ(1, RunProgram({captureTool, "--endless-frames", "0", path}, &out, &err)) << out << err;
    EXPECT_NE(std::string::npos, out.find("sequence: result -609")) << out;
    EXPECT_NE(std::string::npos, err.find("orva-capture: the sequence failed: -609")) << err;
    EXPECT_TRUE(streaming.IsStreamActive(kStream));
    const uint32_t before = streaming.GetActualImage(kStream);
    EXPECT_TRUE(Eventually([&] { return streaming.GetActualImage(kStream) != before; }));
    EXPECT_EQ(0, streaming.StopAcqusition(kStream));
    EXPECT_EQ(0, streaming.ReleaseBuffers(kStream));
    EXPECT_EQ(0, streaming.Exit());
  }
  // Given back, the stream serves the next capture.
  EXPECT_EQ(0, RunProgram({captureTool, "--endless-frames", "0", path}, &out, &err)) << out << err;
  EXPECT_NE(std::string::npos, out.find("sequence: 4 of 4 frames pass the frame check")) << out;
}

TEST_F(SharedScanner, ACaptureWhoseFramesFailExitsWithAnError) {
  struct Case {
    const char* serial;
    std::vector<std::string> fault;
    const char* endlessFrames;
    const char* sequence;  // what the output says of the sequence
    const char* said;      // on standard error
  } cases[] = {
      // Every frame damaged: the sequence itself ends, with four frames that fail the check.
      {"SHARED4",
       {"corrupt", "--count", "100000"},
       "0",
       "sequence: 0 of 4 frames pass the frame check",
       "orva-capture: 4 of 4 frames failed the frame check"},
      // No frame ever comes.
      {"SHARED5",
       {"noanswer", "--count", "100000"},
       "0",
       "sequence: 0 of 4 frames pass the frame check",
       "orva-capture: the sequence failed: "},
      // A good sequence, then damaged frames in the endless capture after it (past the sequence
      // that sets up the endless capture's larger ring).
      {"SHARED6",
       {"corrupt", "--skip", "40", "--count", "5"},
       "40",
       "sequence: 4 of 4 frames pass the frame check",
       "endless frames failed the frame check"},
  };
  const std::string captureTool = orva_test::BinPath("orva-capture");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serial);
    const std::string path = PlugSlowerScanner(c.serial);
    std::vector<std::string> words = {"fault", c.serial};
    words.insert(words.end(), c.fault.begin(), c.fault.end());
    Ctl(words);
    std::string out, err;
    EXPECT_EQ(1, RunProgram({captureTool, "--endless-frames", c.endlessFrames, path}, &out, &err))
        << out << err;
    EXPECT_NE(std::string::npos, out.find(c.sequence)) << out;
    EXPECT_NE(std::string::npos, err.find(c.said)) << err;
  }
}

TEST_F(SharedScanner, AOneShotCaptureLeavesTheScannerToTheNextProcess) {
  const std::string path = PlugHalvik("SHARED6");
  const std::string dir = orva_test::TestDir() + "/";
  const std::string probe = orva_test::BinPath("e2e_one_shot_probe");
  const std::string captureTool = orva_test::BinPath("orva-capture");
  for (const char* shotKind : {"image", "sequence"}) {
    const std::string what = shotKind;
    SCOPED_TRACE(what);
    const std::string ready = dir + "ready." + what, go = dir + "go." + what;
    Process shot({probe, path, ready, go, what}, "shot-" + what);
    ASSERT_TRUE(Eventually([&] { return LineWritten(ready); })) << shot.Err();
    EXPECT_EQ("took 0\n", readFile(ready));
    // The first process stays open with its transport set up; another streams at once.
    std::string out, err;
    EXPECT_EQ(0, RunProgram({captureTool, "--endless-frames", "0", path}, &out, &err)) << out << err;
    EXPECT_NE(std::string::npos, out.find("sequence: 4 of 4 frames pass the frame check")) << out;
    std::ofstream(go) << "go\n";
    EXPECT_EQ(0, shot.Wait()) << shot.Err();
  }
}

TEST_F(SharedScanner, AHungHolderOfTheCommandLockHoldsUpABlockReadAndAListingOnlyToTheTimeOut) {
  using Clock = std::chrono::steady_clock;
  // Generous: what has not ended by then waits without end.
  constexpr int kDeadlineMs = 120000;
  // Three times the transport's 5 s lock time-out.
  const auto bound = std::chrono::milliseconds(3 * 5000);
  StartMonitor();
  const std::string path = PlugHalvik("SHARED7");
  const std::string list = orva_test::BinPath("orva-list-devices");
  std::string out, err;
  ASSERT_TRUE(Eventually([&] {
    return RunProgram({list}, &out, &err) == 0 && out.find("shared7") != std::string::npos;
  })) << out
      << err;
  device_io::Device_Usb device(path);
  ASSERT_EQ(0, device.Init());
  const std::string held = orva_test::TestDir() + "/held";
  Process holder({orva_test::BinPath("e2e_lock_holder"), path, held}, "holder");
  ASSERT_TRUE(Eventually([&] { return LineWritten(held); })) << holder.Err();
  holder.Signal(SIGSTOP);

  auto start = Clock::now();
  Process listing({list}, "listing");
  const bool listed = listing.Ended(kDeadlineMs);
  EXPECT_TRUE(listed) << "the listing still waits for the command lock";
  if (!listed) holder.Kill();
  EXPECT_EQ(1, listing.Wait()) << listing.Out() << listing.Err();
  const auto listTook = Clock::now() - start;
  EXPECT_LT(listTook, bound) << Seconds(listTook) << " s";
  // The scanner is listed, its information reported incomplete: it could not be opened.
  EXPECT_NE(std::string::npos, listing.Out().find("1 scanner(s)\n[0]")) << listing.Out();
  EXPECT_NE(std::string::npos, listing.Out().find("information: incomplete")) << listing.Out();

  // This process's own transport, opened before the holder took the lock.
  start = Clock::now();
  auto read = std::async(std::launch::async, [&] {
    uint8_t block[16] = {};
    return device.ReadBlock(0, block, sizeof block);
  });
  const bool readEnded = read.wait_for(std::chrono::milliseconds(kDeadlineMs)) == std::future_status::ready;
  EXPECT_TRUE(readEnded) << "the block read still waits for the command lock";
  if (!readEnded) holder.Kill();
  EXPECT_EQ(device_io::OVUSB_TIMEOUT, read.get());
  const auto readTook = Clock::now() - start;
  EXPECT_LT(readTook, bound) << Seconds(readTook) << " s";
  std::printf("behind a stopped holder: block read %.1f s, listing %.1f s\n", Seconds(readTook),
              Seconds(listTook));

  // Its holder gone, the lock serves the next request.
  holder.Kill();
  uint8_t block[16] = {};
  EXPECT_EQ(0, device.ReadBlock(0, block, sizeof block));
  EXPECT_EQ(0, device.Exit());
}

// A client stopped inside the command lock (a debugger, Ctrl-Z) until one wait of this process ran
// out, then running on and sending back to back: once it has let go, this process's exchanges and
// a new open of its transport wait their turn as usual again.
TEST_F(SharedScanner, AClientStoppedInsideTheCommandLockHoldsUpOnlyUntilItRunsOn) {
  constexpr int kCommands = 20;
  const std::string path = PlugHalvik("SHARED9");
  device_io::Device_Usb device(path);
  ASSERT_EQ(0, device.Init());
  auto sn = [&] {
    char answer[1024] = {};
    return device.ExecuteCmd("sn", nullptr, device_io::ANSWER_TEXT, answer) == 0 &&
           std::string(answer) == "SHARED9";
  };
  const std::string held = orva_test::TestDir() + "/held";
  Process peer({orva_test::BinPath("e2e_lock_holder"), path, held, "3000", "SHARED9"}, "peer");
  ASSERT_TRUE(Eventually([&] { return LineWritten(held); })) << peer.Err();
  // The peer has stopped itself inside the lock: one wait here runs out.
  EXPECT_FALSE(sn());
  peer.Signal(SIGCONT);
  ASSERT_TRUE(Eventually([&] { return readFile(held) == "held\nsending\n"; })) << peer.Err();
  int answered = 0;
  for (int i = 0; i < kCommands; ++i) answered += sn();
  EXPECT_EQ(kCommands, answered);
  ASSERT_EQ(0, device.Exit());
  ASSERT_EQ(0, device.Init());
  EXPECT_TRUE(device.IsHighSpeed());
  EXPECT_EQ(0, device.Exit());
  EXPECT_EQ(0, peer.Wait()) << peer.Err();
  EXPECT_EQ("3000 wrong 0\n", peer.Out());
}

// Another process streams from the scanner: each kind of capture here waits for the stream as
// long as the transport's claim does and then answers the busy code, the live one too, and the
// other process's stream goes on.
TEST_F(SharedScanner, EveryCaptureFindsTheScannerBusyWhileAnotherProcessStreams) {
  using Clock = std::chrono::steady_clock;
  // The claim's wait (5 s) and a margin for a loaded machine; short of the acquisition thread's
  // own 10 s start limit.
  const auto bound = std::chrono::milliseconds(5000 + 4000);
  struct Row {
    const char* name;
    LocalCapture::Kind kind;
    const char* serial;
    int32_t camMode;  // both processes stream in it
  } rows[] = {
      {"single image", LocalCapture::kSingleImage, "SHARED9", 0x80},
      {"micro-scan", LocalCapture::kMicroScan, "SHARED10", 0x00},
      {"live capture", LocalCapture::kLive, "SHARED11", 0x80},
  };
  const std::string dir = orva_test::TestDir() + "/";
  const std::string probe = orva_test::BinPath("e2e_stream_probe");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = PlugModel("ORVAR7A", row.serial);
    Ctl({"scene", row.serial, "finger"});
    char cam[8];
    std::snprintf(cam, sizeof cam, "%x", static_cast<unsigned>(row.camMode));
    const std::string ready = dir + "ready." + row.serial, go = dir + "go." + row.serial;
    Process other({probe, path, cam, ready, go}, std::string("stream-") + row.serial);
    ASSERT_TRUE(Eventually([&] { return LineWritten(ready); })) << other.Err();
    ASSERT_EQ("streaming 0\n", readFile(ready));
    device_io::Device_Usb device(path);
    ASSERT_EQ(0, device.Init());
    {
      LocalCapture capture(device, row.kind);
      ASSERT_NO_FATAL_FAILURE(capture.Prepare(row.camMode));
      const auto start = Clock::now();
      EXPECT_EQ(ORVA::ERR_DEVICE_BUSY, capture.Take());
      const auto took = Clock::now() - start;
      EXPECT_LT(took, bound) << Seconds(took) << " s";
      std::printf("%s beside another's stream: %.1f s\n", row.name, Seconds(took));
      // Nothing is capturing, so nothing is left to wait for.
      EXPECT_EQ(row.kind == LocalCapture::kLive ? ORVA::ERR_NOT_CAPTURING : ORVA::STATUS_OK,
                capture.WaitForImage());
    }
    EXPECT_EQ(0, device.Exit());
    std::ofstream(go) << "go\n";
    EXPECT_EQ(0, other.Wait()) << other.Out() << other.Err();
    EXPECT_EQ("frame after go: 0\n", other.Out());
  }
}

// The firmware turns busy while a live capture of this process streams, so that its stop's "isp"
// goes unheard: StopCapture answers the failure. The firmware answers again, but the scanner may
// still stream: another process's start meets a busy scanner. The next StopCapture stops the
// stream, and the other process streams.
TEST_F(SharedScanner, AStopTheScannerDoesNotTakeIsReportedAndKeepsTheStream) {
  const std::string serial = "SHARED13";
  const std::string path = PlugModel("ORVAR7A", serial);
  Ctl({"scene", serial, "finger"});
  const std::string dir = orva_test::TestDir() + "/";
  const std::string probe = orva_test::BinPath("e2e_stream_probe");
  device_io::Device_Usb device(path);
  ASSERT_EQ(0, device.Init());
  {
    LocalCapture capture(device, LocalCapture::kLive);
    ASSERT_NO_FATAL_FAILURE(capture.Prepare(0x80));
    ASSERT_EQ(ORVA::STATUS_OK, capture.Take());
    // Streaming: its first image has come (a loaded machine may take more than one wait).
    ORVA::StatusCode first = ORVA::ERR_CAPTURE_TIMEOUT;
    for (int wait = 0; wait < 20 && first == ORVA::ERR_CAPTURE_TIMEOUT; ++wait)
      first = capture.WaitForImage();
    ASSERT_EQ(ORVA::STATUS_OK, first);
    Ctl({"fault", serial, "busy"});
    EXPECT_EQ(ORVA::ERR_DEVICE_IO, capture.Stop());
    Ctl({"clear", serial});
    {
      Process other({probe, path, "80", dir + "ready.busy", dir + "go.busy"}, "stream-busy");
      EXPECT_EQ(1, other.Wait()) << other.Err();
      EXPECT_EQ("streaming -609\n", readFile(dir + "ready.busy"));
    }
    EXPECT_EQ(ORVA::STATUS_OK, capture.Stop());
  }
  EXPECT_EQ(0, device.Exit());
  const std::string ready = dir + "ready.free", go = dir + "go.free";
  Process other({probe, path, "80", ready, go}, "stream-free");
  ASSERT_TRUE(Eventually([&] { return LineWritten(ready); })) << other.Err();
  EXPECT_EQ("streaming 0\n", readFile(ready));
  std::ofstream(go) << "go\n";
  EXPECT_EQ(0, other.Wait()) << other.Out() << other.Err();
}

// Without faults every endless frame passes the check as well.
TEST_F(SharedScanner, AnEndlessCaptureOfWholeFramesExitsWell) {
  const std::string path = PlugSlowerScanner("SHARED8");
  std::string out, err;
  EXPECT_EQ(0, RunProgram({orva_test::BinPath("orva-capture"), "--endless-frames", "40", path}, &out, &err))
      << out << err;
  // A frame whose buffer the transport may have refilled while it was checked is left unjudged,
  // never failed.
  EXPECT_NE(std::string::npos, out.find("endless: 40 frames in")) << out;
  EXPECT_NE(std::string::npos, out.find(" pass the frame check")) << out;
  EXPECT_EQ(std::string::npos, out.find("failed")) << out;
}

// devhost stopped for a second while orva-capture's endless capture runs (a machine that kept the
// scanner's side from running): the frame ends that came late are counted, and the capture goes
// on to its count of frames and exits well.
TEST_F(SharedScanner, AnEndlessCaptureRidesOutFrameEndsThatComeLate) {
  const std::string serial = "SHARED12";
  const std::string path = PlugSlowerScanner(serial);
  Process capture({orva_test::BinPath("orva-capture"), "--endless-frames", "100", path}, "capture");
  // The scanner is told to stream three times: the sequence, the endless ring's set-up, the
  // endless capture.
  int starts = 0;
  ASSERT_TRUE(Eventually([&] {
    for (const std::string& command : TakeCommands(serial)) starts += command == "iss 0";
    return starts >= 3;
  })) << capture.Out()
      << capture.Err();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(0, ::kill(daemon_->pid(), SIGSTOP));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  ASSERT_EQ(0, ::kill(daemon_->pid(), SIGCONT));
  EXPECT_EQ(0, capture.Wait()) << capture.Out() << capture.Err();
  EXPECT_NE(std::string::npos, capture.Out().find("frame ends came late")) << capture.Out();
  EXPECT_NE(std::string::npos, capture.Out().find("endless: 100 frames in")) << capture.Out();
}

}  // namespace
