#pragma once
// What devhost's control command sets about a scanner's optics and correction engine beside its
// scene: the light that reaches the sensor, dirt on the platen, how long a correction image takes
// and how far the micro-scan actuators are off. Like the scene it belongs to a USB serial, so it
// stays through replugs. The defaults are a clean, well-adjusted scanner.
#include <cstdint>
#include <string>

namespace sim {

struct ExposureKnobs {
  // Light on the sensor relative to the scanner's reference (at the default shutter,
  // illumination and LUT window a frame shows the scene as it is).
  double brightness = 1.0;
  // Specks and a scratch on the platen, sharp enough for a clean-surface check to see.
  bool dirt = false;
  // "avg" polls a correction image takes before its finished bit shows; never: it does not finish.
  uint32_t correctionPolls = 3;
  bool correctionNever = false;
  // The correction mode "cor" reports as its second number (1, 2 or 4).
  uint32_t correctionMode = 1;
  // The actuators move the sub-frames this many pixels farther per grid step than the scan table
  // asks for (0: the table's values land exactly).
  double misadjustX = 0.0, misadjustY = 0.0;
  // The actuators ignore the table they are given and stay where the factory table puts them.
  bool actuatorStuck = false;
};

void SetExposureKnobs(const std::string& serial, const ExposureKnobs& knobs);
ExposureKnobs ExposureKnobsOf(const std::string& serial);

}  // namespace sim
