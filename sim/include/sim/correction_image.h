#pragma once
// The firmware's background-correction engine: the correction switch and the correction images
// it makes on "cor", their progress that "avg" reports, the averaging parameter and the offset
// switches ("sdi", "ctp", "ofc"). Volatile: a replug starts it afresh, with no image made.
#include <cstdint>

namespace sim {

struct CorrectionImageState {
  uint32_t value = 0;      // the "cor" value set last (the first number of the "cor" answer)
  bool running = false;    // a correction image is being made
  uint32_t pollsLeft = 0;  // "avg" polls it still reports unfinished
  bool never = false;      // this image never finishes
  uint32_t lastImageMode = 0;
  uint32_t imagesMade = 0;
  uint32_t averaging = 0;         // "avg %x": 2^averaging frames per image
  uint32_t darkImage = 0;         // "sdi"
  uint32_t offsetTransfer = 0;    // "ctp"
  uint32_t offsetCorrection = 0;  // "ofc"
};

// Whether a "cor" value starts a correction image (0, 4, 10, 14 and 20 hexadecimal: the image
// modes with and without the test image) or only switches (on, off, before and after the dirt
// check).
bool StartsCorrectionImage(uint32_t value);

}  // namespace sim
