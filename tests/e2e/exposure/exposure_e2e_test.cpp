// Exposure and calibration of a channel on simulated scanners over the chain: the command sequence
// of the firmware's background correction per correction mode and offset image, the host's
// averaged background, brightness optimisation over the scanner's brightness, the dirt check,
// contrast on an empty platen, and the micro-scan calibration against a mis-adjusted scanner.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "chain.h"
#include "channel/BrightnessOptimization.h"
#include "channel/CalibrationRects.h"
#include "channel/IChannel.h"
#include "devhost_daemon/ctl_client.h"
#include "device/IDevice.h"
#include "exposure_model.h"
#include "image/Img8Bit.h"
#include "processing/SharedChannelData.h"
#include "scanner/EnumNames.h"
#include "sim/frame_pipeline.h"

using device_e2e::Chain;
using exposure_e2e::ModelSetup;
using exposure_e2e::Offset;

namespace {

constexpr double kNoDirtCheck = 1.0;
constexpr uint32_t kPolls = 2;

class Exposure : public Chain {
 protected:
  // A scanner of that model with the exposure model's channel, active in mode.
  ORVA::IChannel* Open(const std::string& model, const std::string& serial, const ModelSetup& setup,
                       int32_t mode, const std::vector<std::vector<std::string>>& knobs = {}) {
    Close();
    serial_ = serial;
    Plug(model, serial);
    EXPECT_TRUE(WaitForCount(1));
    for (const auto& k : knobs) Ctl(k);
    exposure_e2e::UseModel(setup);
    if (Manager()->CreateDevice(&device_, Info(serial).deviceType, serial) != ORVA::STATUS_OK) return nullptr;
    if (device_->Init(false, false) != ORVA::STATUS_OK) return nullptr;
    ORVA::IChannel* channel = nullptr;
    if (device_->SetActiveChannel(&channel, static_cast<ORVA::CaptureMode>(mode)) != ORVA::STATUS_OK)
      return nullptr;
    if (channel->SetCaptureMode(static_cast<ORVA::CaptureMode>(mode), true) != ORVA::STATUS_OK)
      return nullptr;
    // The first stream after opening sometimes ends at once on a busy machine (the transport's
    // frame wait); a short capture gets the stream going before the operations under test.
    if (mode != ORVA::RAW && channel->StartCapture(3, false) == ORVA::STATUS_OK) {
      channel->WaitForImage(20000, false);
      channel->StopCapture(true);
    }
    TakeCommands(serial);
    return channel;
  }
  void Close() {
    if (device_) {
      device_->Exit();
      Manager()->ReleaseDevice(&device_);
    }
    exposure_e2e::Restore();
    if (!serial_.empty()) {
      Unplug(serial_);
      EXPECT_TRUE(WaitForCount(0));
      serial_.clear();
    }
  }
  void TearDown() override {
    Close();
    Chain::TearDown();
  }
  void Ctl(const std::vector<std::string>& words) {
    std::string text;
    EXPECT_EQ(devhost_daemon::SendControl(words, &text), 0) << text;
  }
  std::string Command(const std::string& text) {
    std::string answer;
    EXPECT_EQ(ORVA::STATUS_OK, device_->ExecuteCommand(text, answer)) << text;
    return answer;
  }
  // The correction engine's commands since the last call, the status register's among them.
  std::vector<std::string> CorrectionCommands() {
    std::vector<std::string> kept;
    for (const std::string& c : TakeCommands(serial_)) {
      const std::string name = c.substr(0, c.find(' '));
      if (name == "cor" || name == "avg" || name == "sdi" || name == "ctp" || name == "ofc" || name == "ds")
        kept.push_back(c);
    }
    return kept;
  }

  ORVA::IDevice* device_ = nullptr;
  std::string serial_;
};

// A correction image: its start, then the polls until it is finished.
std::vector<std::string> image(const std::string& start) {
  std::vector<std::string> s{start};
  for (uint32_t i = 0; i <= kPolls; ++i) s.push_back("avg");
  return s;
}

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::string hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", v);
  return text;
}

TEST_F(Exposure, HardwareCorrectionSequencePerModeAndOffsetImage) {
  const uint32_t word = 0x100;  // what the status register held before
  struct Case {
    const char* name;
    const char* mode;
    Offset offset;
    std::vector<std::string> sequence;  // between reading the mode and switching on
  } cases[] = {
      {"mode 1", "1", Offset::kNone, join({{"avg 2", "cor 2"}, image("cor 0")})},
      {"mode 2: a final image", "2", Offset::kNone,
       join({{"avg 2", "cor 2"}, image("cor 10"), image("cor 0")})},
      {"mode 4 with the dark shutter", "4", Offset::kDarkShutter,
       join({{"avg 2", "cor 2"},
             image("cor 20"),
             {"cor 2", "ofc 1", "cor 2"},
             image("cor 20"),
             image("cor 0")})},
      {"mode 1 with the dark image", "1", Offset::kDarkImage,
       join({{"avg 2", "cor 2", "sdi 1"},
             image("cor 10"),
             {"cor 2", "sdi 0", "ctp 2", "cor 2"},
             image("cor 0")})},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelSetup setup;
    setup.offset = c.offset;
    const std::string serial = "EXH00" + std::to_string(++n);
    ORVA::IChannel* channel =
        Open(exposure_e2e::kFlatModel, serial, setup, ORVA::FINGER_FLAT_0500,
             {{"correction", serial, "--mode", c.mode, "--polls", std::to_string(kPolls)}});
    ASSERT_NE(channel, nullptr);
    int32_t shutterBefore = 0;
    ASSERT_EQ(ORVA::STATUS_OK, channel->GetShutter(&shutterBefore));
    Command("ds " + hex(word));
    CorrectionCommands();
    ASSERT_EQ(ORVA::STATUS_OK, channel->EnableBackgroundCorrection(true, true, false, kNoDirtCheck));
    std::vector<std::string> sent = CorrectionCommands();
    ASSERT_FALSE(sent.empty());
    // The channel's own bit joins the word.
    const std::string last = sent.back();
    sent.pop_back();
    const uint32_t mask = static_cast<uint32_t>(std::strtoul(last.c_str() + 3, nullptr, 16)) & ~word;
    EXPECT_TRUE(exposure_e2e::IsChannelMask(mask)) << last;
    EXPECT_EQ(sent, join({{"cor"}, c.sequence, {"cor 1", "ds"}}));
    EXPECT_EQ(Command("cor"), "1 " + std::string(c.mode));
    EXPECT_EQ(Command("ds"), hex(word | mask));
    EXPECT_TRUE(channel->IsBackgroundCorrectionValid());
    // The dark shutter is gone again.
    int32_t shutterAfter = 0;
    EXPECT_EQ(ORVA::STATUS_OK, channel->GetShutter(&shutterAfter));
    EXPECT_EQ(shutterAfter, shutterBefore);
    // Switching off sends the off value alone.
    CorrectionCommands();
    ASSERT_EQ(ORVA::STATUS_OK, channel->EnableBackgroundCorrection(false, false, false, kNoDirtCheck));
    EXPECT_EQ(CorrectionCommands(), std::vector<std::string>{"cor 2"});
  }
}

TEST_F(Exposure, DirtOnThePlatenWarnsAndTheCorrectionStaysOn) {
  ModelSetup setup;
  ORVA::IChannel* channel = Open(exposure_e2e::kFlatModel, "EXD001", setup, ORVA::FINGER_FLAT_0500,
                                 {{"correction", "EXD001", "--polls", std::to_string(kPolls)}});
  ASSERT_NE(channel, nullptr);
  const double threshold = 0.001;
  EXPECT_EQ(ORVA::STATUS_OK, channel->CheckCleanSurface(threshold));
  Ctl({"optics", serial_, "--dirt", "on"});
  EXPECT_EQ(ORVA::WRN_OPTICS_SURFACE_DIRTY, channel->CheckCleanSurface(threshold));
  CorrectionCommands();
  // The first image: no valid one before it, so no "cor 80".
  EXPECT_EQ(ORVA::WRN_OPTICS_SURFACE_DIRTY,
            channel->EnableBackgroundCorrection(true, true, false, threshold));
  std::vector<std::string> sent = CorrectionCommands();
  auto has = [&](const std::string& c) { return std::find(sent.begin(), sent.end(), c) != sent.end(); };
  EXPECT_TRUE(has("cor 3"));
  EXPECT_FALSE(has("cor 80"));
  EXPECT_TRUE(has("cor 1"));
  EXPECT_TRUE(channel->IsBackgroundCorrectionValid());
  CorrectionCommands();
  // A second image over a valid one reports the dirty image to the firmware.
  EXPECT_EQ(ORVA::WRN_OPTICS_SURFACE_DIRTY,
            channel->EnableBackgroundCorrection(true, true, false, threshold));
  sent = CorrectionCommands();
  EXPECT_TRUE(has("cor 80"));
  EXPECT_EQ(sent.back().substr(0, 3), "ds ");
  Ctl({"optics", serial_, "--dirt", "off"});
  EXPECT_EQ(ORVA::STATUS_OK, channel->EnableBackgroundCorrection(true, true, false, threshold));
}

TEST_F(Exposure, BrightnessOptimisationOverTheScannersBrightness) {
  struct Case {
    int32_t type;
    const char* brightness;
    ORVA::StatusCode expected;
  } cases[] = {
      {1, "1", ORVA::STATUS_OK},
      {1, "0.5", ORVA::STATUS_OK},
      {1, "0.05", ORVA::ERR_BRIGHTNESS_NOT_REACHED},  // too dark at the longest shutter
      {1, "200", ORVA::ERR_BRIGHTNESS_NOT_REACHED},   // one shutter step jumps over the window
      {2, "1", ORVA::STATUS_OK},
      {2, "0.2", ORVA::ERR_BRIGHTNESS_NOT_REACHED},
      {2, "8", ORVA::ERR_BRIGHTNESS_NOT_REACHED},
  };
  int32_t openType = 0;
  ORVA::IChannel* channel = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " at " + c.brightness);
    if (c.type != openType) {
      ModelSetup setup;
      setup.brightnessOptimization = c.type;
      const std::string serial = "EXB00" + std::to_string(c.type);
      channel = Open(exposure_e2e::kFlatModel, serial, setup, ORVA::FINGER_FLAT_0500,
                     {{"correction", serial, "--polls", "0"}});
      ASSERT_NE(channel, nullptr);
      openType = c.type;
    }
    Ctl({"optics", serial_, "--brightness", c.brightness});
    EXPECT_EQ(c.expected, channel->EnableBackgroundCorrection(true, true, true, kNoDirtCheck));
    // The LUT found is back.
    int32_t lower = 0, upper = 0;
    EXPECT_EQ(ORVA::STATUS_OK, channel->GetLUT(&lower, &upper));
    EXPECT_EQ(lower, 512);
    EXPECT_EQ(upper, 1920);
  }
}

TEST_F(Exposure, HostContrastOnAnEmptyPlatenFindsNoFinger) {
  ModelSetup setup;
  setup.hostLut = true;
  ORVA::IChannel* channel = Open(exposure_e2e::kFlatModel, "EXC001", setup, ORVA::FINGER_FLAT_0500);
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(ORVA::ERR_NO_HAND_FINGER, channel->OptimizeContrast());
  int32_t lower = 0, upper = 0;
  EXPECT_EQ(ORVA::STATUS_OK, channel->GetLUT(&lower, &upper));
  EXPECT_EQ(lower, 512);  // the window it found before stays
  Ctl({"scene", serial_, "finger"});
  EXPECT_EQ(ORVA::STATUS_OK, channel->OptimizeContrast());
  EXPECT_EQ(ORVA::STATUS_OK, channel->GetLUT(&lower, &upper));
  EXPECT_LE(lower, 1408);
  EXPECT_EQ(upper, 1920);
}

// The info line's image number (modulo 16) is averaged with the frames. Which frames the host
// takes depends on how far the stream ran ahead of it (a lapped ring goes on from the newest), so
// their mean is any number below 16; but every row of a frame carries the same number, so a frame
// the stream refilled while it was summed shows as rows that disagree. The count of frames is
// checked where the frames are known, against the channel's own fake.
TEST_F(Exposure, HostBackgroundAveragesTwoToTheParameterFrames) {
  int n = 0;
  for (const int32_t avgParam : {4, 0}) {
    SCOPED_TRACE(avgParam);
    ModelSetup setup;
    setup.hostCorrection = true;
    setup.avgParam = avgParam;
    ORVA::IChannel* channel =
        Open(exposure_e2e::kFlatModel, "EXS00" + std::to_string(++n), setup, ORVA::FINGER_FLAT_0500);
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(ORVA::STATUS_OK, channel->EnableBackgroundCorrection(true, true, false, kNoDirtCheck));
    // The host makes it: the firmware's engine is never asked.
    for (const std::string& command : CorrectionCommands()) EXPECT_EQ(command.substr(0, 3), "ds ") << command;
    ORVA::SharedChannelDataBackCorr* shared = exposure_e2e::MadeBackground();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->state.load(), ORVA::SharedChannelDataBackCorr::kStateCorrect);
    const Img8Bit& b = shared->background;
    ASSERT_EQ(b.GetWidth(), exposure_e2e::kFlatWidth);
    ASSERT_EQ(b.GetHeight(), exposure_e2e::kFlatHeight);
    const int32_t markColumn = exposure_e2e::kFlatWidth - exposure_e2e::kImageNumberFromEnd;
    const uint8_t first = b.GetLine(0)[markColumn];
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
      ASSERT_EQ(b.GetLine(y)[markColumn], first) << y;
      ASSERT_EQ(b.GetLine(y)[exposure_e2e::kFlatWidth / 2], sim::scene::kBackground) << y;
    }
    EXPECT_LT(first, 16);
  }
}

class Calibration : public Exposure {
 protected:
  ORVA::IChannel* OpenScanner(const std::string& serial) {
    ModelSetup setup;
    setup.calibration = true;
    ORVA::IChannel* channel = Open("ORVAR7A", serial, setup, ORVA::RAW, {{"scene", serial, "target"}});
    if (!channel) return nullptr;
    std::vector<ORVA::CalibrationRect> rects;
    const int32_t box = sim::kCalibrationMarkBox;
    for (const sim::TargetMark& m : sim::CalibrationTargetMarks(
             exposure_e2e::kScanWidth - exposure_e2e::kScanInfo, exposure_e2e::kScanHeight)) {
      const int32_t x = static_cast<int32_t>(m.x), y = static_cast<int32_t>(m.y);
      rects.push_back({x - box, y - box, x + box, y + box});
    }
    EXPECT_EQ(ORVA::STATUS_OK, channel->SetCalibrationRects(rects));
    TakeCommands(serial);
    return channel;
  }
  // The table of the last write with the adjustment date, from the commands sent.
  std::vector<uint32_t> DatedTable(const std::vector<std::string>& sent) {
    std::vector<uint32_t> words;
    size_t end = sent.size();
    for (size_t i = 0; i < sent.size(); ++i)
      if (sent[i].compare(0, 4, "skd ") == 0) end = i;
    if (end == sent.size()) return words;
    for (size_t i = 0; i < end; ++i) {
      if (sent[i].compare(0, 4, "wxy ") != 0) continue;
      if (sent[i] == "wxy ffffffff") continue;
      words.push_back(static_cast<uint32_t>(std::strtoul(sent[i].c_str() + 4, nullptr, 16)));
      if (words.size() > 5) words.erase(words.begin());
    }
    return words;
  }
  static int count(const std::vector<std::string>& sent, const std::string& prefix) {
    int n = 0;
    for (const auto& s : sent) n += s.compare(0, prefix.size(), prefix) == 0;
    return n;
  }
};

TEST_F(Calibration, ChecksAndAdjustsAMisadjustedScanner) {
  ORVA::IChannel* channel = OpenScanner("EXK001");
  ASSERT_NE(channel, nullptr);
  double dx = -1, dy = -1;
  // As built: the factory table lands the sub-frames half a pixel apart.
  EXPECT_EQ(ORVA::STATUS_OK, channel->CalibrateScanner(true, false, false, &dx, &dy));
  EXPECT_LT(dx, 0.05);
  EXPECT_LT(dy, 0.05);

  struct Check {
    const char* x;
    const char* y;
    bool strict;
    ORVA::StatusCode expected;
    double deltaX, deltaY;
  } checks[] = {
      {"0.15", "0", false, ORVA::STATUS_OK, 0.15, 0.0},  // inside the plain check's 0.2 pixel
      {"0.15", "0", true, ORVA::ERR_CHANNEL_SCANNER_NOT_ADJUSTED, 0.15, 0.0},  // outside the strict 0.1
      {"0", "-0.3", false, ORVA::ERR_CHANNEL_SCANNER_NOT_ADJUSTED, 0.0, 0.3},
  };
  for (const Check& c : checks) {
    SCOPED_TRACE(std::string(c.x) + " " + c.y + (c.strict ? " strict" : ""));
    Ctl({"misadjust", serial_, c.x, c.y});
    EXPECT_EQ(c.expected, channel->CalibrateScanner(true, c.strict, false, &dx, &dy));
    EXPECT_NEAR(dx, c.deltaX, 0.04);
    EXPECT_NEAR(dy, c.deltaY, 0.04);
    // A check writes nothing.
    EXPECT_EQ(count(TakeCommands(serial_), "wxy"), 0);
  }

  // Too far by 0.15 in X and 0.12 in Y: adjusted and stored with the date.
  Ctl({"misadjust", serial_, "0.15", "0.12"});
  EXPECT_EQ(ORVA::STATUS_OK, channel->CalibrateScanner(true, true, true, &dx, &dy));
  EXPECT_LE(dx, 0.1);
  EXPECT_LE(dy, 0.1);
  const std::vector<std::string> sent = TakeCommands(serial_);
  EXPECT_EQ(count(sent, "skd "), 1);
  EXPECT_EQ(count(sent, "svt "), 1);
  const std::vector<uint32_t> table = DatedTable(sent);
  ASSERT_EQ(table.size(), 5u);  // the first word twice
  // Half a pixel at 800 units and the stretch of the actuators: 0x200 + 400 / (1 + 2 x error).
  for (size_t i = 1; i < table.size(); ++i) {
    const uint32_t w = table[i];
    const double x = (w >> 16) & 0xFFF, y = w & 0xFFF;
    if (w >> 28) {
      EXPECT_NEAR(x, 512 + 400 / 1.3, 40) << std::hex << w;
    }
    if ((w >> 12) & 0xF) {
      EXPECT_NEAR(y, 512 + 400 / 1.24, 40) << std::hex << w;
    }
  }
  // The adjusted table now passes the strict check.
  EXPECT_EQ(ORVA::STATUS_OK, channel->CalibrateScanner(true, true, false, &dx, &dy));
}

TEST_F(Calibration, AScannerThatDoesNotFollowItsTableIsNotAdjusted) {
  ORVA::IChannel* channel = OpenScanner("EXK002");
  ASSERT_NE(channel, nullptr);
  Ctl({"misadjust", serial_, "0.15", "0", "--stuck"});
  double dx = -1, dy = -1;
  EXPECT_EQ(ORVA::ERR_CHANNEL_SCANNER_NOT_ADJUSTED, channel->CalibrateScanner(false, false, true, &dx, &dy));
  EXPECT_NEAR(dx, 0.15, 0.04);
  const std::vector<std::string> sent = TakeCommands(serial_);
  // Eleven tables tried, none dated.
  EXPECT_EQ(count(sent, "wxy ffffffff"), 11);
  EXPECT_EQ(count(sent, "skd "), 0);
  EXPECT_EQ(count(sent, "svt "), 0);
}

}  // namespace
