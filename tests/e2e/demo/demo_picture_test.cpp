// The demo's finger check (scripts/demo-picture.py finger) on a table of pictures: the scene's
// fingers pass in every form the demo saves them; noise, stripes, blank pictures and an empty
// platen are refused.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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

Picture Scene(scene::Kind kind, int width, int height, uint32_t ppi,
              scene::Surface surface = scene::Surface::kGlass, uint32_t frame = 0) {
  scene::SceneGenerator generator(kind, ppi);
  generator.SetSurface(surface);
  if (kind == scene::Kind::kRollingFinger) generator.SetRollPlan(scene::ScannerRollPlan());
  Picture p{width, height, ppi, std::vector<uint8_t>(size_t(width) * size_t(height))};
  generator.Render(p.pixels.data(), uint32_t(width), uint32_t(height), 0, frame);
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

TEST(DemoPicture, FingersPassAndWhatIsNoFingerIsRefused) {
  ASSERT_EQ(0, std::system((Python() + " -c 'import PIL' 2>/dev/null").c_str()))
      << "the demo's Python has no PIL";
  const double pi = std::acos(-1.0);
  struct Case {
    const char* name;
    std::function<Picture()> make;
    bool finger;
  };
  const std::vector<Case> cases = {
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = orva_test::TestDir() + "/case" + std::to_string(&c - cases.data()) + ".png";
    Save(c.make(), file);
    std::string said;
    EXPECT_EQ(c.finger ? 0 : 1, Check(file, said)) << said;
  }
}

}  // namespace
