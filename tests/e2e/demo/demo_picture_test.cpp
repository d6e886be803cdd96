// The demo's finger check (scripts/demo-picture.py finger) on tables of pictures: the scene's
// fingers pass in every form the demo saves them; noise, stripes, blank pictures, an empty platen
// and the frames a capture fault leaves (partly noise, torn, wrapped, spliced, cut off) are
// refused.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "image/Img8Bit.h"
#include "orva_test/env.h"
#include "sim/scene_generator.h"

namespace {

namespace scene = sim::scene;

struct Picture {
  int width = 0, height = 0;
  uint32_t ppi = 0;  // 0: the picture does not say
  std::vector<uint8_t> pixels;
};

// dx: every object moved sideways by that many pixels (a later frame of a hand that moved).
Picture Scene(scene::Kind kind, int width, int height, uint32_t ppi,
              scene::Surface surface = scene::Surface::kGlass, uint32_t frame = 0, int32_t dx = 0) {
  scene::SceneGenerator generator(kind, ppi);
  generator.SetSurface(surface);
  generator.SetDisplacement(dx);
  if (kind == scene::Kind::kRollingFinger) generator.SetRollPlan(scene::ScannerRollPlan());
  Picture p{width, height, ppi, std::vector<uint8_t>(size_t(width) * size_t(height))};
  generator.Render(p.pixels.data(), uint32_t(width), uint32_t(height), 0, frame);
  return p;
}

// A raw frame as the transport hands it over: the scene with the info line in its last columns.
Picture RawFrame(int width, int height, uint32_t infoWidth) {
  scene::SceneGenerator generator(scene::Kind::kStillFinger, 500);
  Picture p{width, height, 500, std::vector<uint8_t>(size_t(width) * size_t(height))};
  generator.Render(p.pixels.data(), uint32_t(width), uint32_t(height), infoWidth, 7);
  scene::InfoLine info;
  info.imageNumber = 7;
  info.rowNumbers = true;
  scene::WriteInfoLine(p.pixels.data(), uint32_t(width), uint32_t(height), infoWidth, info);
  return p;
}

// Rows from the given fraction of the height on, as each broken frame below changes them.
size_t FirstRow(const Picture& p, double fraction) {
  return size_t(std::lround(fraction * p.height));
}

// A frame whose rows from the fraction on are noise (a transfer that went wrong half-way).
Picture NoiseBelow(Picture p, double fraction, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(128.0, 40.0);
  for (size_t i = FirstRow(p, fraction) * size_t(p.width); i < p.pixels.size(); ++i)
    p.pixels[i] = static_cast<uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, noise(random)))));
  return p;
}

// A frame whose stream lost some bytes at the row of the fraction: from there on every pixel comes
// that many places early, so the rest of the picture is shifted sideways (the end stays 0).
Picture LostBytes(Picture p, double fraction, size_t lost) {
  const size_t from = FirstRow(p, fraction) * size_t(p.width);
  std::copy(p.pixels.begin() + from + lost, p.pixels.end(), p.pixels.begin() + from);
  std::fill(p.pixels.end() - lost, p.pixels.end(), 0);
  return p;
}

// A frame that begins at the row of the fraction and goes on from the top.
Picture Wrapped(Picture p, double fraction) {
  std::rotate(p.pixels.begin(), p.pixels.begin() + FirstRow(p, fraction) * size_t(p.width), p.pixels.end());
  return p;
}

// The rows of top above the fraction, those of bottom below it.
Picture Spliced(Picture top, const Picture& bottom, double fraction) {
  const size_t from = FirstRow(top, fraction) * size_t(top.width);
  std::copy(bottom.pixels.begin() + from, bottom.pixels.end(), top.pixels.begin() + from);
  return top;
}

// The frame of a finger or hand that lies rows lower; the platen shows above it.
Picture Lowered(Picture p, size_t rows) {
  std::copy_backward(p.pixels.begin(), p.pixels.end() - ptrdiff_t(rows * size_t(p.width)), p.pixels.end());
  std::fill_n(p.pixels.begin(), rows * size_t(p.width), scene::kBackground);
  return p;
}

// A frame that ends at the fraction; the buffer holds grey there.
Picture CutOff(Picture p, double fraction, uint8_t grey) {
  std::fill(p.pixels.begin() + FirstRow(p, fraction) * size_t(p.width), p.pixels.end(), grey);
  return p;
}

// Columns from the given fraction of the width on, as each frame broken sideways below changes them.
size_t FirstColumn(const Picture& p, double fraction) {
  return size_t(std::lround(fraction * p.width));
}

// Every pixel of the columns from `from` up to `to` (fractions of the width), through f.
Picture InColumns(Picture p, double from, double to, const std::function<uint8_t(uint8_t, size_t)>& f) {
  for (size_t y = 0; y < size_t(p.height); ++y)
    for (size_t x = FirstColumn(p, from); x < FirstColumn(p, to); ++x) {
      uint8_t& v = p.pixels[y * size_t(p.width) + x];
      v = f(v, y * size_t(p.width) + x);
    }
  return p;
}

// A frame whose columns left of the fraction were read with another gain.
Picture GainLeft(const Picture& p, double fraction, double gain) {
  return InColumns(p, 0, fraction,
                   [gain](uint8_t v, size_t) { return uint8_t(std::lround(std::fmin(255.0, v * gain))); });
}

// A frame with a band of dead columns (always black) between the fractions.
Picture DeadColumns(const Picture& p, double from, double to) {
  return InColumns(p, from, to, [](uint8_t, size_t) { return uint8_t(0); });
}

// The columns of left before the fraction, those of right from it on.
Picture SplicedRight(const Picture& left, const Picture& right, double fraction) {
  return InColumns(left, fraction, 1, [&right](uint8_t, size_t i) { return right.pixels[i]; });
}

// A frame whose rows each begin at the column of the fraction and go on from the left.
Picture WrappedSideways(Picture p, double fraction) {
  for (size_t y = 0; y < size_t(p.height); ++y) {
    const auto row = p.pixels.begin() + ptrdiff_t(y * size_t(p.width));
    std::rotate(row, row + ptrdiff_t(FirstColumn(p, fraction)), row + p.width);
  }
  return p;
}

Picture Drawn(int width, int height, const std::function<double(int, int)>& grey) {
  Picture p{width, height, 0, std::vector<uint8_t>(size_t(width) * size_t(height))};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p.pixels[size_t(y) * size_t(width) + size_t(x)] =
          static_cast<uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, grey(x, y)))));
  return p;
}

// Sensor noise of the given standard deviation on every pixel.
Picture Noisy(Picture p, double sd, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, sd);
  for (auto& v : p.pixels)
    v = static_cast<uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, v + noise(random)))));
  return p;
}

Picture Noise(double sd, unsigned seed) {
  return Noisy(Drawn(500, 500, [](int, int) { return 128.0; }), sd, seed);
}

double Stripe(double x, double y, double period, double angle) {
  const double pi = std::acos(-1.0);
  return 128.0 + 70.0 * std::cos(2 * pi * (x * std::cos(angle) + y * std::sin(angle)) / period);
}

void Save(const Picture& p, const std::string& path) {
  Img8Bit img;
  ASSERT_EQ(0, img.Alloc(p.width, p.height, false));
  for (int y = 0; y < p.height; ++y)
    std::copy_n(p.pixels.data() + size_t(y) * size_t(p.width), p.width, img.GetLine(y));
  img.SetResolution(p.ppi, p.ppi);
  ASSERT_EQ(0, img.Save(path.c_str()));
}

// Loads a picture the demo's programs saved.
Picture Loaded(const std::string& path) {
  Img8Bit img;
  if (img.Load(path.c_str(), false) != 0) return {};
  Picture p{img.GetWidth(), img.GetHeight(), 500,
            std::vector<uint8_t>(size_t(img.GetWidth()) * img.GetHeight())};
  for (int y = 0; y < p.height; ++y)
    std::copy_n(img.GetLine(y), p.width, p.pixels.data() + size_t(y) * p.width);
  return p;
}

// The demo's rolled print: the scene's roll replayed through the rolling step by the demo's program.
Picture RolledPrint(const std::string& options) {
  const std::string file =
      orva_test::TestDir() + "/rolled" + std::to_string(std::hash<std::string>()(options)) + ".png";
  const std::string line =
      orva_test::BinPath("orva-roll-replay") + " --png '" + file + "' " + options + " >/dev/null 2>&1";
  if (std::system(line.c_str()) != 0) return {};
  return Loaded(file);
}

std::string Python() {
  return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// The check's exit code and what it printed.
int Check(const std::string& file, std::string& said) {
  const std::string line =
      Python() + " " + orva_test::SourcePath("scripts/demo-picture.py") + " finger '" + file + "' 2>&1";
  said.clear();
  FILE* p = ::popen(line.c_str(), "r");
  if (!p) return -1;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, p)) said += buffer;
  const int status = ::pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Case {
  const char* name;
  std::function<Picture()> make;
  bool finger;
  const char* refusal = "";  // what a refusal says, where it must say something particular
};

const char kJump[] = "(torn, spliced or cut off?)";

Picture Still(int32_t dx = 0) {
  return Scene(scene::Kind::kStillFinger, 800, 750, 500, scene::Surface::kGlass, 0, dx);
}

Picture Hand(int32_t dx) {
  return Scene(scene::Kind::kHand, 1600, 1500, 500, scene::Surface::kGlass, 0, dx);
}

Picture Rolling(uint32_t frame) {
  return Scene(scene::Kind::kRollingFinger, 800, 750, 500, scene::Surface::kGlass, frame);
}

// Each group is a test of its own: every case runs the check once, and a group's share of the
// table is what a busy machine must get through within one test's time.
void ExpectChecked(const std::vector<Case>& cases) {
  ASSERT_EQ(0, std::system((Python() + " -c 'import PIL' 2>/dev/null").c_str()))
      << "the demo's Python has no PIL";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = orva_test::TestDir() + "/case" + std::to_string(&c - cases.data()) + ".png";
    const Picture picture = c.make();
    ASSERT_FALSE(picture.pixels.empty()) << "the picture could not be made";
    Save(picture, file);
    std::string said;
    EXPECT_EQ(c.finger ? 0 : 1, Check(file, said)) << said;
    EXPECT_NE(std::string::npos, said.find(c.refusal)) << said;
  }
}

TEST(DemoPicture, FingersPass) {
  ExpectChecked({
      {"a finger on glass", [] { return Scene(scene::Kind::kStillFinger, 400, 500, 500); }, true},
      {"a finger on a silicone pad",
       [] { return Scene(scene::Kind::kStillFinger, 400, 500, 500, scene::Surface::kPad); }, true},
      {"a finger at 1000 ppi", [] { return Scene(scene::Kind::kStillFinger, 800, 1000, 1000); }, true},
      {"a finger shrunk as the HALVIK's steps show it (ridges 5.4 pixels apart)",
       [] {
         Picture p = Scene(scene::Kind::kStillFinger, 400, 500, 300);
         p.ppi = 500;
         return p;
       },
       true},
      {"a finger filling most of a small window",
       [] { return Scene(scene::Kind::kStillFinger, 330, 480, 500); }, true},
      {"a finger on a whole sensor, with sensor noise",
       [] { return Noisy(Scene(scene::Kind::kStillFinger, 1600, 1500, 500), 4, 1); }, true},
      {"a rolling finger in mid-roll",
       [] { return Scene(scene::Kind::kRollingFinger, 800, 750, 500, scene::Surface::kGlass, 80); }, true},
      {"the four fingers of a hand", [] { return Scene(scene::Kind::kHand, 1600, 1000, 500); }, true},
  });
}

// The demo's own captures, as its steps save them.
TEST(DemoPicture, TheDemosCapturesPass) {
  ExpectChecked({
      {"a raw frame of a whole sensor, with its info line", [] { return RawFrame(3008, 2208, 8); }, true},
      {"a flat finger from a channel (800 x 750)", [] { return Still(); }, true},
      {"a flat finger on a HALVIK's sensor as its channel saves it (1508 x 1103)",
       [] { return Scene(scene::Kind::kStillFinger, 1508, 1103, 500); }, true},
      {"a ten-print hand (1600 x 1500)", [] { return Scene(scene::Kind::kHand, 1600, 1500, 500); }, true},
      {"a rolled print on glass, merged at the least error", [] { return RolledPrint(""); }, true},
      {"a rolled print on a silicone pad, merged flexibly",
       [] { return RolledPrint("--surface pad --method flexible"); }, true},
  });
}

TEST(DemoPicture, WhatIsNoFingerIsRefused) {
  const double pi = std::acos(-1.0);
  ExpectChecked({
      {"noise of sd 25 around 128", [] { return Noise(25, 2); }, false},
      {"noise of sd 70 around 128", [] { return Noise(70, 3); }, false},
      {"stripes 9 pixels apart over the whole picture",
       [] { return Drawn(500, 500, [](int x, int y) { return Stripe(x, y, 9, 0); }); }, false},
      {"slanted stripes over the whole picture",
       [pi] { return Drawn(500, 500, [pi](int x, int y) { return Stripe(x, y, 8, pi / 5); }); }, false},
      {"stripes of one direction in a finger's outline",
       [] {
         return Drawn(400, 500, [](int x, int y) {
           const double dx = (x - 200) / 160.0, dy = (y - 250) / 236.0;
           return dx * dx + dy * dy < 1 ? Stripe(x, y, 9, 0.3) - 15 : 240.0;
         });
       },
       false},
      {"one grey level", [] { return Drawn(400, 500, [](int, int) { return 240.0; }); }, false},
      {"a smooth shading",
       [] { return Drawn(400, 500, [](int x, int y) { return 60 + 0.2 * x + 0.2 * y; }); }, false},
      {"an empty platen with sensor noise",
       [] { return Noisy(Scene(scene::Kind::kEmpty, 800, 750, 500), 3, 4); }, false},
  });
}

// What a capture fault leaves of a finger's frame.
TEST(DemoPicture, FramesTornAcrossAreRefused) {
  ExpectChecked({
      {"a frame whose lower half is noise", [] { return NoiseBelow(Still(), 0.5, 5); }, false, "(noise?)"},
      {"a frame torn at mid-height, the rest shifted sideways by 200 lost bytes",
       [] { return LostBytes(Still(), 0.5, 200); }, false, kJump},
      {"a frame torn at 60 %, the rest shifted by 30 lost bytes", [] { return LostBytes(Still(), 0.6, 30); },
       false, kJump},
      {"a frame wrapped by half its height", [] { return Wrapped(Still(), 0.5); }, false,
       "(a wrapped frame?)"},
      {"a frame wrapped by a third of its height", [] { return Wrapped(Still(), 1.0 / 3); }, false,
       "(a wrapped frame?)"},
      {"two frames of a roll spliced at mid-height", [] { return Spliced(Rolling(60), Rolling(90), 0.5); },
       false, kJump},
      {"a frame cut off at 42 %, the rest black", [] { return CutOff(Still(), 0.42, 0); }, false, kJump},
      {"a frame cut off at 60 %, the rest the platen's grey",
       [] { return CutOff(Still(), 0.6, scene::kBackground); }, false, kJump},
  });
}

// The same faults sideways, and a cut across a few of the fingers of a hand.
TEST(DemoPicture, FramesTornSidewaysAreRefused) {
  ExpectChecked({
      {"a frame whose left half was read with three quarters of the gain",
       [] { return GainLeft(Still(), 0.5, 0.75); }, false, kJump},
      {"a ten-print whose left 40 % was read with 1.3 times the gain",
       [] { return GainLeft(Hand(0), 0.4, 1.3); }, false, kJump},
      {"a band of dead columns through the finger", [] { return DeadColumns(Still(), 0.45, 0.47); }, false,
       kJump},
      {"a frame whose right half comes from a frame of the finger moved sideways",
       [] { return SplicedRight(Still(), Still(13), 0.5); }, false, kJump},
      {"a ten-print whose right part comes from a frame of the hand moved sideways",
       [] { return SplicedRight(Hand(0), Hand(13), 0.55); }, false, kJump},
      {"a frame wrapped sideways by half its width", [] { return WrappedSideways(Still(), 0.5); }, false,
       "(a wrapped frame?)"},
      {"a frame wrapped sideways so that the finger's other piece shows in the last block's width only",
       [] { return WrappedSideways(Still(), 0.33); }, false, "(a wrapped frame?)"},
      {"a ten-print wrapped sideways by a third of its width",
       [] { return WrappedSideways(Hand(0), 1.0 / 3); }, false, "(a wrapped frame?)"},
      // A cut across a few of the fingers of a hand.
      {"a ten-print whose lower part comes from a frame of the hand lying lower, cutting two finger tips",
       [] { return Spliced(Hand(0), Lowered(Hand(0), 40), 0.36); }, false, kJump},
  });
}

}  // namespace
