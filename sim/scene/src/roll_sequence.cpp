/*
 * Renders a scripted roll into memory and moves such sequences to and from a folder of binary PGM
 * files with a text index. The reader follows the index line by line, so its order is the playback
 * order. Pixels come back byte for byte, while times pass through text with six decimals.
 */
#include "sim/roll_sequence.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace sim {
namespace scene {

std::vector<SequenceFrame> ExportRollSequence(uint32_t ppi, Surface surface, const RollPlan& plan,
                                              uint32_t width, uint32_t height) {
  SceneGenerator gen(Kind::kRollingFinger, ppi);
  gen.SetSurface(surface);
  gen.SetRollPlan(plan);
  std::vector<SequenceFrame> frames(plan.FrameCount());
  for (uint32_t i = 0; i < frames.size(); ++i) {
    SequenceFrame& f = frames[i];
    f.width = width;
    f.height = height;
    f.pixels.resize(size_t(width) * height);
    f.elapsed = i * plan.frameInterval;
    // Info width 0 lets the picture fill the whole row; i is the plan's frame number, so the roll
    // runs through exactly once.
    gen.Render(f.pixels.data(), width, height, 0, i);
  }
  return frames;
}

bool WriteSequence(const std::string& dir, const std::vector<SequenceFrame>& frames) {
  std::ofstream index(dir + "/sequence.txt", std::ios::trunc);
  if (!index) return false;
  for (size_t i = 0; i < frames.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%04zu.pgm", i);
    std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
    out << "P5\n" << frames[i].width << ' ' << frames[i].height << "\n255\n";
    out.write(reinterpret_cast<const char*>(frames[i].pixels.data()),
              std::streamsize(frames[i].pixels.size()));
    // A failure here leaves the frames already written in the folder.
    if (!out) return false;
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.6f", frames[i].elapsed);
    index << name << ' ' << elapsed << '\n';
  }
  return bool(index);
}

bool ReadSequence(const std::string& dir, std::vector<SequenceFrame>* frames) {
  std::ifstream index(dir + "/sequence.txt");
  if (!index) return false;
  frames->clear();
  std::string line;
  while (std::getline(index, line)) {
    std::istringstream fields(line);
    std::string name;
    SequenceFrame f;
    // A blank line fails too, and the slash check keeps every frame inside dir.
    if (!(fields >> name >> f.elapsed) || name.find('/') != std::string::npos) return false;
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    // The size limits cap one frame's buffer at 16384 x 16384 bytes, 256 MiB.
    if (!(in >> magic >> f.width >> f.height >> maxValue) || magic != "P5" || maxValue != 255 ||
        f.width == 0 || f.height == 0 || f.width > 16384 || f.height > 16384)
      return false;
    // Drops the one whitespace byte after the header; skipping more could swallow pixels whose
    // values look like whitespace.
    in.get();
    f.pixels.resize(size_t(f.width) * f.height);
    in.read(reinterpret_cast<char*>(f.pixels.data()), std::streamsize(f.pixels.size()));
    if (in.gcount() != std::streamsize(f.pixels.size())) return false;
    frames->push_back(std::move(f));
  }
  // An empty index counts as failure; after a failure midway, frames keeps those read so far.
  return !frames->empty();
}

}  // namespace scene
}  // namespace sim
