// Scanner calibration on a simulated scan-table engine: the sub-images of each scan lie where the
// table's actuator values put them plus a known mis-adjustment, so a check finds the deviation,
// the adjustment corrects it within its passes and writes the table with the date, and a scanner
// whose actuators do not answer the table is reported not adjusted.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "ExposureFakes.h"
#include "channel/CalibRectAnalyzer.h"
#include "channel/ScannerCalibration.h"
#include "foundation/ByteArrayArchive.h"
#include "scanner/ChannelMemory.h"
#include "sim/usb_scanner.h"

namespace {

using namespace ORVA;
using Commands = std::vector<std::string>;

class Memory : public IChannelMemory {
 public:
  std::map<uint32_t, std::vector<uint8_t>> blocks;
  StatusCode ReadBlock(uint32_t tag, std::vector<uint8_t>& out) override {
    auto it = blocks.find(tag);
    if (it == blocks.end()) return -1;
    out = it->second;
    return 0;
  }
  StatusCode WriteBlock(const std::vector<uint8_t>& data, uint32_t tag, bool) override {
    blocks[tag] = data;
    return 0;
  }
  StatusCode RemoveBlock(uint32_t tag, bool) override { return blocks.erase(tag) ? 0 : -1; }
  int GetBlockCount() override { return static_cast<int>(blocks.size()); }
  StatusCode GetBlockTag(int, uint32_t*) override { return -1; }
  int32_t GetMemoryId() override { return 0; }
  bool HasMemoryId(int32_t) override { return false; }
  StatusCode Deserialize(IReadableArchive&) override { return -1; }
  StatusCode Serialize(IWritableArchive&) override { return -1; }
  bool EnsureLoaded() override { return true; }
  void Dump() override {}
};

constexpr int kSize = 120;
const std::vector<CalibrationRect> kRects = {{10, 10, 49, 49}, {70, 70, 109, 109}};
const std::vector<uint32_t> kStart = {0x02000200, 0x13900200, 0x13901390, 0x02001390};

// The scanner's stored table and shift offsets live in a simulated scanner; the host renders
// the sub-images of a scan from that table.
class ScanningHost : public exposure_test::Host {
 public:
  explicit ScanningHost(const std::string& serial) : rects(&memory, 1) {
    sim::ScannerConfig config;
    config.model = sim::FindModel("ORVAR7A");
    config.serial = serial;
    scanner = std::make_unique<sim::UsbScanner>(config);
    fw.forward = [this](const std::string& c, device_io_test::Reply* r) { return simulated(c, r); };
    rects.Set(kRects);
    const int32_t grid[2] = {2, 2}, units[2] = {800, 800}, shift[2] = {2, 2};
    micro = new MicroScanSettings(grid, 0.2, 0.1, units, shift, kStart);
    mode = std::make_unique<CaptureModeSettings>(17, 500, 500, 500, 500, 500, 500, 0, false, 0, 4, micro,
                                                 nullptr, 0, 0, false, 0, nullptr, false, false, 1);
    modes = {mode.get()};
    Host::rects = &rects;
    frame.Free();
    frame.Alloc(kSize, kSize, false);
  }
  ~ScanningHost() override { current.Reset(); }

  Memory memory;
  CalibrationRects rects;
  MicroScanSettings* micro;
  std::unique_ptr<CaptureModeSettings> mode;
  std::unique_ptr<sim::UsbScanner> scanner;
  // Per sub-image (x, y) in pixels: where it lies beyond what its actuator values say.
  double misadjust[4][2] = {{0, 0}, {0.3, 0.05}, {-0.25, 0.2}, {0.1, 0.3}};
  double actuatorGain = 1.0;  // 0: the actuators do not move
  int scans = 0;
  int nextSub = 0;

  ORVA::StatusCode SetMode(int32_t m) override {
    note("<mode " + std::to_string(m) + ">");
    current = *mode;
    return micro->ReadScanTable(&fw);
  }
  ORVA::StatusCode TakeSingleImage(Img8Bit** out) override {
    note("<single image>");
    render(0);
    *out = &frame;
    return 0;
  }
  ORVA::StatusCode ScanSubImages() override {
    note("<scan>");
    ++scans;
    nextSub = 0;
    return 0;
  }
  ORVA::StatusCode NextFrame(Img8Bit** out, bool) override {
    render(nextSub++ % 4);
    *out = &frame;
    return 0;
  }

  std::vector<uint32_t> storedTable() {
    std::vector<uint32_t> words;
    auto text = scanner->state().GetText("scan.table");
    if (!text) return kStart;
    for (const char* p = text->c_str(); *p;) {
      char* end = nullptr;
      words.push_back(static_cast<uint32_t>(std::strtoul(p, &end, 16)));
      p = end;
    }
    return words;
  }

 private:
  bool simulated(const std::string& c, device_io_test::Reply* r) {
    static const char* kEngine[] = {"pw ", "sat", "gxy", "wxy", "gat", "svt", "skd", "gkd", "shi"};
    bool ours = false;
    for (const char* p : kEngine) ours = ours || c.compare(0, std::strlen(p), p) == 0;
    if (!ours) return false;
    auto& f = scanner->firmware();
    f.Submit(reinterpret_cast<const uint8_t*>(c.data()), c.size());
    auto s = f.ReadStatus();
    const uint16_t status = uint16_t(s[4] | s[5] << 8);
    *r = {0, static_cast<uint8_t>(status ? 1 : 0), f.Answer()};
    // The fake keeps its own level too.
    return c.compare(0, 3, "pw ") != 0;
  }

  // Sub-image k of the stored table: a bright round mark at the centre of each rectangle,
  // moved by the actuator values (800 units a pixel) and the mis-adjustment.
  void render(int k) {
    std::vector<uint32_t> table = storedTable();
    ScanEntry ref = ScanEntry::Decode(table[0]), e = ScanEntry::Decode(table[size_t(k)]);
    int cell = e.xIndex + 2 * e.yIndex;  // the mis-adjustment belongs to the grid position
    const int index[4] = {0, 1, 3, 2};
    const double dx = actuatorGain * (int(e.xValue) - int(ref.xValue)) / 800.0 + misadjust[index[cell]][0];
    const double dy = actuatorGain * (int(e.yValue) - int(ref.yValue)) / 800.0 + misadjust[index[cell]][1];
    for (int y = 0; y < kSize; ++y) {
      uint8_t* row = frame.GetLine(y);
      for (int x = 0; x < kSize; ++x) {
        double v = 40;
        for (const auto& r : kRects) {
          const double cx = (r.left + r.right) / 2.0 + dx, cy = (r.top + r.bottom) / 2.0 + dy;
          const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
          v += 180.0 * std::exp(-d2 / (2 * 2.5 * 2.5));
        }
        row[x] = static_cast<uint8_t>(std::min(255.0, v));
      }
    }
  }
};

std::string serialOf(const char* test) {
  return std::string("CAL") + test;
}

TEST(ScannerCalibration, CheckFindsTheMisadjustment) {
  ScanningHost h(serialOf("1"));
  double dx = 0, dy = 0;
  CalibrationRequest r;  // check only, the check limit
  EXPECT_EQ(ERR_CHANNEL_SCANNER_NOT_ADJUSTED, CheckAdjustScanner(h, r, &dx, &dy));
  EXPECT_NEAR(0.3, dx, 0.03);
  EXPECT_NEAR(0.3, dy, 0.03);
  EXPECT_EQ(3, h.scans);
  EXPECT_EQ(kStart, h.storedTable());  // a check writes nothing
  Commands sent = h.fw.commands();
  EXPECT_EQ(0, std::count(sent.begin(), sent.end(), "wxy ffffffff"));
  // LUT through the whole range for the measurement, then back.
  EXPECT_NE(sent.end(), std::find(sent.begin(), sent.end(), "lut 42 0 7ff"));
  EXPECT_EQ("lut 42 200 780", *(std::find(sent.rbegin(), sent.rend(), "lut") + 1));
}

TEST(ScannerCalibration, AdjustmentConvergesAndWritesTheTableWithItsDate) {
  ScanningHost h(serialOf("2"));
  double dx = 0, dy = 0;
  CalibrationRequest r;
  r.check = true;
  r.strict = true;
  r.adjust = true;
  EXPECT_EQ(0, CheckAdjustScanner(h, r, &dx, &dy));
  EXPECT_LE(dx, 0.1);
  EXPECT_LE(dy, 0.1);
  // Each judgement takes three scans: the first check, then at most ten corrections.
  EXPECT_EQ(0, h.scans % 3);
  EXPECT_LE(h.scans, 3 * 12);
  std::vector<uint32_t> table = h.storedTable();
  ScanEntry e1 = ScanEntry::Decode(table[1]);
  EXPECT_NEAR(0x390 - 0.3 * 800, e1.xValue, 30);
  Commands sent = h.fw.commands();
  EXPECT_EQ(1, std::count_if(sent.begin(), sent.end(),
                             [](const std::string& c) { return c.rfind("skd ", 0) == 0; }));
  EXPECT_EQ(1, std::count_if(sent.begin(), sent.end(),
                             [](const std::string& c) { return c.rfind("svt ", 0) == 0; }));
  // The shift offsets are written back unchanged.
  EXPECT_NE(sent.end(), std::find(sent.begin(), sent.end(), "shi 26402640"));

  // The adjusted scanner passes a plain check.
  h.scans = 0;
  EXPECT_EQ(0, CheckAdjustScanner(h, CalibrationRequest(), &dx, &dy));
}

TEST(ScannerCalibration, ActuatorsThatDoNotMoveAreNotAdjusted) {
  struct Case {
    const char* name;
    double entry1X;  // where sub-image 1 lies; the others sit on their grid fractions
    StatusCode result;
    int scans;
  } cases[] = {
      // 0.15 pixel off whatever the table says: ten corrections, then the verdict.
      {"slightly off", 0.65, ERR_CHANNEL_SCANNER_NOT_ADJUSTED, 3 * 11},
      // Half a pixel off: the corrections run past the actuator range first.
      {"far off", 1.0, ERR_IMG_PROCESSING, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScanningHost h(serialOf(c.name[0] == 's' ? "3" : "3b"));
    h.actuatorGain = 0.0;
    const double at[4][2] = {{0, 0}, {c.entry1X, 0}, {0.5, 0.5}, {0, 0.5}};
    for (int k = 0; k < 4; ++k)
      for (int i = 0; i < 2; ++i) h.misadjust[k][i] = at[k][i];
    double dx = 0, dy = 0;
    CalibrationRequest r;
    r.check = false;
    r.adjust = true;
    EXPECT_EQ(c.result, CheckAdjustScanner(h, r, &dx, &dy));
    if (c.scans) {
      EXPECT_EQ(c.scans, h.scans);
    }
    EXPECT_NEAR(c.entry1X - 0.5, dx, 0.03);
    // The last tried table stays, without a date.
    Commands sent = h.fw.commands();
    EXPECT_EQ(0, std::count_if(sent.begin(), sent.end(),
                               [](const std::string& s) { return s.rfind("skd ", 0) == 0; }));
    EXPECT_NE(kStart, h.storedTable());
  }
}

TEST(ScannerCalibration, MissingCalibrationData) {
  ScanningHost h(serialOf("4"));
  h.rects.Set({{10, 10, 49, 49}});
  h.memory.blocks.clear();
  EXPECT_EQ(ERR_CHANNEL_NO_CALIBRATION_RECTS, CheckAdjustScanner(h, CalibrationRequest(), nullptr, nullptr));
  // Rectangles over a blank platen: no threshold.
  ScanningHost blank(serialOf("5"));
  blank.rects.Set({{0, 0, 5, 5}});
  EXPECT_EQ(ERR_CHANNEL_NO_CALIBRATION_RECTS,
            CheckAdjustScanner(blank, CalibrationRequest(), nullptr, nullptr));
  ScanningHost none(serialOf("6"));
  none.Host::rects = nullptr;
  EXPECT_EQ(ERR_CHANNEL_NOT_SCANNING, CheckAdjustScanner(none, CalibrationRequest(), nullptr, nullptr));
}

TEST(ScannerCalibration, BackgroundCorrectionIsSwitchedOffAndOnAgain) {
  ScanningHost h(serialOf("7"));
  h.enabled = h.valid = true;
  for (auto& m : h.misadjust) m[0] = m[1] = 0.0;
  EXPECT_EQ(0, CheckAdjustScanner(h, CalibrationRequest(), nullptr, nullptr));
  Commands sent = h.fw.commands();
  auto off = std::find(sent.begin(), sent.end(), "cor 2");
  auto on = std::find(sent.begin(), sent.end(), "cor 1");
  ASSERT_NE(sent.end(), off);
  ASSERT_NE(sent.end(), on);
  EXPECT_LT(off, std::find(sent.begin(), sent.end(), "<scan>"));
  EXPECT_GT(on, std::find(sent.begin(), sent.end(), "<scan>"));
  EXPECT_TRUE(h.enabled);
}

}  // namespace
