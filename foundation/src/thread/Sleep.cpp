#include <thread>

#include <boost/thread/thread.hpp>

#include "foundation/vlThreadSleep.h"

namespace vlThread {

void Sleep(int32_t milliseconds) {
  if (milliseconds == 0 || milliseconds == -1) {
    std::this_thread::yield();
  } else if (milliseconds > 0) {
    // An interruption point: an interrupted worker leaves through boost::thread_interrupted.
    boost::this_thread::sleep_for(boost::chrono::milliseconds(milliseconds));
  }
}

}  // namespace vlThread
