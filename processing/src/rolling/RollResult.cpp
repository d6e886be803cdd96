/*
 * Translates roll results into status codes, hands out shared trace channels by name, and converts
 * pixel distances to microns.
 */
#include "processing/rolling/RollResult.h"

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/CInitTTrace.h"
#include "foundation/TraceChannel.h"

namespace ORVA {

StatusCode StatusFromRollResult(int32_t result) {
  switch (result) {
    case ROLL_COMPLETE:
      return STATUS_OK;
    case ROLL_CONTINUE:
      return WRN_NEED_MORE_INPUT_IMAGES;
    case ROLL_TIMEOUT:
      return ERR_ROLL_TIMEOUT;
    case ROLL_WRONG_ORIENTATION:
      return WRN_ROLL_WRONG_ORIENT;
    case ROLL_NO_OBJECT_FIRST_FRAME:
    case ROLL_END_TOO_EARLY:
    case ROLL_MULTIPLE_OBJECTS:
    case ROLL_BAD_BOUNDS:
      return WRN_ROLL_WRONG_BOUNDS;
    case ROLL_EMPTY_INTERSECTION:
      return WRN_ROLL_WRONG_INTERSECT;
    case ROLL_PATH_OUTSIDE:
    case ROLL_PATH_PARTLY_OUTSIDE:
      return WRN_ROLL_MERGE_PATH_OUTSIDE;
    default:
      // Results without a case of their own, such as ROLL_IMAGE_FAILED, end here.
      return ERR_ROLL_PROC;
  }
}

}  // namespace ORVA

TraceChannel& FingerRollTrace(const char* name) {
  static std::mutex lock;
  static std::map<std::string, std::unique_ptr<TraceChannel>> channels;
  std::lock_guard<std::mutex> g(lock);
  // The map holds pointers, so returned references stay valid as it grows; a channel is configured
  // on first use only.
  std::unique_ptr<TraceChannel>& ch = channels[name];
  if (!ch) {
    ch = std::make_unique<TraceChannel>();
    CInitTTrace::ConfigureChannel(*ch, "FingerRoll", name, "", 0);
  }
  return *ch;
}

int32_t RollMicrons(double pixels, int32_t dpi) {
  if (dpi <= 0 || !std::isfinite(pixels)) return 0;
  const double thousandths = std::trunc(pixels * 1000.0);
  // 10 pixels at 500 dpi give 10000 * 25.4 / 500 = 508. The clamp on return is needed because
  // casting an out-of-range double is undefined.
  const double v = std::trunc(std::max(-2147483648.0, std::min(2147483647.0, thousandths)) * 25.4 / dpi);
  return static_cast<int32_t>(std::max(-2147483648.0, std::min(2147483647.0, v)));
}
