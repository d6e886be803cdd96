/*
 * Pauses by handing the milliseconds straight to the thread sleep.
 */
#include "channel/ExposureHost.h"

#include "foundation/vlThreadSleep.h"

namespace ORVA {

void ExposureHost::Pause(int32_t milliseconds) {
  vlThread::Sleep(milliseconds);
}

}  // namespace ORVA
