#pragma once
// A scripted roll as a sequence of frames with their elapsed times, in memory or as a folder of
// PGM files with an index, so that a roll can be replayed without a simulated scanner.
#include <cstdint>
#include <string>
#include <vector>

#include "sim/scene_generator.h"

namespace sim {
namespace scene {

struct SequenceFrame {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // row 0 first, stride width
  double elapsed = 0.0;         // seconds since the first frame
};

// Every frame of the plan, without info line.
std::vector<SequenceFrame> ExportRollSequence(uint32_t ppi, Surface surface, const RollPlan& plan,
                                              uint32_t width, uint32_t height);

// "frame_0000.pgm", ... and "sequence.txt" (a line "<file> <elapsed>" per frame) in dir, which
// must exist. False when a file cannot be written.
bool WriteSequence(const std::string& dir, const std::vector<SequenceFrame>& frames);
// Reads what WriteSequence wrote; false when the index or a frame is missing or malformed.
bool ReadSequence(const std::string& dir, std::vector<SequenceFrame>* frames);

}  // namespace scene
}  // namespace sim
