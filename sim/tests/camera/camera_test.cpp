// The simulated camera: modes and windows as "isc ff" reports them, the frames the pipeline makes
// of them (info line, scene), single-shot status and the sub-frames of a micro-scan.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/frame_pipeline.h"
#include "sim/scenes.h"
#include "sim_test/CommandScanner.h"

namespace {

using sim_test::Scanner;

TEST(SimCamera, ModesAndWindowsGiveTheirGeometry) {
  struct Case {
    const char* model;
    std::vector<const char*> commands;  // each must be taken
    const char* refused;                // then refused, or null
    const char* geometry;               // "isc ff" at the end
  } cases[] = {
      // Before any mode the model's one geometry.
      {"ORVAR7A", {}, nullptr, "3008 2208 512 0 0 8 0 0"},
      {"ORVAR7A", {"cam 84"}, "cam 83", "1040 1024 512 0 840000 20 512 512"},
      {"ORVAR7A", {"cam 0"}, nullptr, "4560 3024 512 0 0 100 0 0"},
      {"ORVAHALVIK_A", {"cam 85"}, nullptr, "1508 1103 512 0 850000 20 750 1105"},
      // A window: the info line comes on top of its width.
      {"ORVAR7B", {"pvm 80 16 8 1000 700", "cam 80"}, "pvm 80 0 0 4113 10", "1016 700 512 0 800000 100 16 8"},
      {"ORVAR5A", {"cam 84", "pvm 84 0 0 400 300"}, "pvm 84 1800 0 400 300", "408 300 512 0 840000 20 0 0"},
      // Without a table every mode runs the one geometry.
      {"MOSKEL_ID", {"cam 5"}, nullptr, "3008 2208 512 0 0 8 0 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " -> " + c.geometry);
    Scanner s(c.model, "CAM1");
    for (const char* command : c.commands) EXPECT_TRUE(s.ok(command)) << command;
    if (c.refused) {
      EXPECT_FALSE(s.ok(c.refused)) << c.refused;
    }
    EXPECT_EQ(s.run("isc ff").answer, c.geometry);
  }
}

TEST(SimCamera, PvmAnswersWindowAndSensorMaximum) {
  Scanner s("ORVAR7B", "CAM2");
  EXPECT_EQ(s.run("pvm 88").answer, "1248 762 1600 1500 4112 3024");
  ASSERT_TRUE(s.ok("pvm 88 0 0 4112 3024"));
  EXPECT_EQ(s.run("pvm 88").answer, "0 0 4112 3024 4112 3024");
  EXPECT_FALSE(s.ok("pvm 88 0 0 4112"));
  EXPECT_FALSE(s.ok("pvm 99"));
}

// The frame the pipeline makes for the scanner's state as it stands.
std::vector<uint8_t> frameOf(Scanner& s, uint32_t number, sim::FrameRequest* request = nullptr) {
  sim::FrameRequest r = sim::TakeFrameRequest(s.usb->context(), number, true);
  r.scene = sim::SceneOf(s.usb->SerialNumber());
  std::vector<uint8_t> frame(size_t(r.mode.width) * r.mode.height);
  sim::FramePipeline pipeline;
  pipeline.Produce(r, frame.data());
  if (request) *request = r;
  return frame;
}

uint32_t at16(const uint8_t* p) {
  return p[0] | uint32_t(p[1]) << 8;
}

TEST(SimCamera, FramesCarryTheInfoLineOfTheirMode) {
  Scanner s("ORVAR7A", "CAM3");
  sim::SetScene("CAM3", sim::scene::Kind::kStillFinger);
  ASSERT_TRUE(s.ok("cam 84"));
  sim::FrameRequest r;
  std::vector<uint8_t> f = frameOf(s, 21, &r);
  const uint32_t w = r.mode.width, h = r.mode.height;
  uint32_t occupiedRows = 0;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = f.data() + size_t(y) * w;
    ASSERT_EQ(at16(row + w - 12), 512u);  // section position: the window's offset
    ASSERT_EQ(at16(row + w - 10), 512u);
    ASSERT_EQ(row[w - 8], 21 % 16);
    ASSERT_EQ(row[w - 5], y % 256);  // the transport's row mark
    occupiedRows += at16(row + w - 4) > 64;
  }
  EXPECT_GT(occupiedRows, h / 2);  // the finger fills most rows of the section
  sim::SetScene("CAM3", sim::scene::Kind::kEmpty);
  f = frameOf(s, 22);
  for (uint32_t y = 0; y < h; ++y) ASSERT_EQ(at16(f.data() + size_t(y) * w + w - 4), 0u);
}

TEST(SimCamera, BivModelsTagTheFirstRowsAndMarksOnlyModelsHaveNoInfoLine) {
  Scanner biv("MOSKEL_ID", "CAM4");
  ASSERT_TRUE(biv.ok("pvm 1 256 16 1000 200") && biv.ok("cam 1"));
  sim::FrameRequest r;
  std::vector<uint8_t> f = frameOf(biv, 4, &r);
  const uint32_t w = r.mode.width;
  auto value = [&](uint32_t y) { return f[size_t(y) * w + w - 7]; };
  EXPECT_EQ(value(0) | value(1) << 8, 256);
  EXPECT_EQ(value(2) | value(3) << 8, 16);
  EXPECT_EQ(value(15), 1 + 4 % 3);
  EXPECT_EQ(f[size_t(15) * w + w - 5], 15);

  Scanner plain("ORVAHALVIK_A", "CAM5");
  sim::SetScene("CAM5", sim::scene::Kind::kStillFinger);
  ASSERT_TRUE(plain.ok("cam 81"));
  f = frameOf(plain, 3, &r);
  const uint32_t pw = r.mode.width;
  const uint8_t* middle = f.data() + size_t(r.mode.height / 2) * pw;
  EXPECT_EQ(middle[pw - 8], 3);
  EXPECT_EQ(middle[pw - 5], (r.mode.height / 2) % 256);
  for (uint32_t x : {pw - 4, pw - 3, pw - 2, pw - 1}) EXPECT_EQ(middle[x], 0) << x;
}

TEST(SimCamera, SingleShotStatusIsBusyUntilAFrameStarts) {
  Scanner s("ORVAR5B", "CAM6");
  EXPECT_EQ(s.run("ios").answer, "1");
  ASSERT_TRUE(s.ok("cam 80"));
  EXPECT_EQ(s.run("ios").answer, "0");
  EXPECT_EQ(s.run("ios").answer, "0");
  frameOf(s, 0);
  EXPECT_EQ(s.run("ios").answer, "1");
}

// The four sub-frames after "ss", interlaced as the scan table places them, are the scene at
// twice the resolution.
TEST(SimCamera, MicroScanSubFramesInterlaceIntoTheFullImage) {
  Scanner s("ORVAR7A", "CAM7");
  sim::SetScene("CAM7", sim::scene::Kind::kStillFinger);
  ASSERT_TRUE(s.ok("cam 2"));  // the small preview mode keeps the test quick; any mode scans alike
  ASSERT_TRUE(s.ok("ss"));
  sim::FrameRequest r;
  std::vector<std::vector<uint8_t>> subs;
  std::vector<sim::scene::Sampling> positions;
  for (uint32_t k = 0; k < 4; ++k) {
    subs.push_back(frameOf(s, k, &r));
    positions.push_back(r.sampling);
  }
  frameOf(s, 4, &r);
  EXPECT_EQ(r.sampling.stepX, 1);                               // the scan is over
  const int expected[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};  // the factory table
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(positions[k].stepX, 2);
    EXPECT_EQ(positions[k].posX, expected[k][0]) << k;
    EXPECT_EQ(positions[k].posY, expected[k][1]) << k;
  }
  // The full frame of the same platen: twice the content width, the info line once.
  const uint32_t w = r.mode.width, h = r.mode.height, content = w - 16;
  sim::FrameRequest full = r;
  full.mode.width = content * 2 + 16;
  full.mode.height = h * 2;
  full.mode.ppi = r.mode.ppi * 2;
  full.sampling = sim::scene::Sampling();
  std::vector<uint8_t> whole(size_t(full.mode.width) * full.mode.height);
  sim::FramePipeline pipeline;
  pipeline.Produce(full, whole.data());
  size_t differ = 0, dark = 0;
  for (int k = 0; k < 4; ++k)
    for (uint32_t i = 0; i < h; ++i)
      for (uint32_t j = 0; j < content; ++j) {
        const uint8_t sub = subs[size_t(k)][size_t(i) * w + j];
        const uint8_t ref = whole[size_t(expected[k][1] + 2 * i) * full.mode.width + expected[k][0] + 2 * j];
        differ += sub != ref;
        dark += sub < sim::scene::kObjectThreshold;
      }
  EXPECT_EQ(differ, 0u);
  EXPECT_GT(dark, 10000u);  // the finger is in the picture
}

}  // namespace
