#pragma once
// Results of the roll classes, their status codes, the roll classes' trace channels and the
// pixel-to-micrometre conversion their statistics share.
#include <cstdint>

#include "scanner/StatusCode.h"

class TraceChannel;

enum RollResult : int32_t {
  ROLL_COMPLETE = 0,
  ROLL_CONTINUE = 1,
  ROLL_IMAGE_FAILED = 2,
  ROLL_TIMEOUT = 3,
  ROLL_WRONG_ORIENTATION = 4,
  ROLL_NO_OBJECT_FIRST_FRAME = 5,
  ROLL_END_TOO_EARLY = 6,
  ROLL_MULTIPLE_OBJECTS = 7,
  ROLL_BAD_BOUNDS = 8,
  ROLL_EMPTY_INTERSECTION = 9,
  ROLL_PATH_OUTSIDE = 10,
  ROLL_PATH_PARTLY_OUTSIDE = 11,
};

namespace ORVA {
StatusCode StatusFromRollResult(int32_t result);
}  // namespace ORVA

// The process-wide channel of a roll class, category "FingerRoll", configured on first use:
// "RollMethod", "RollMethod_Queued", "RollMerge_Flex", "RollTracker", "RollTracker_LanaSW",
// "RollTracker_LanaSW_Horz", "RollMerge_LeastError", "RollTracker_LanaSW_Vert".
TraceChannel& FingerRollTrace(const char* name);

// int(int(pixels * 1000) * 25.4 / dpi); 0 for a frame without resolution, saturated at the int32
// range, so that a bad frame never turns into an undefined conversion.
int32_t RollMicrons(double pixels, int32_t dpi);
