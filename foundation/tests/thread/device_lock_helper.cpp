// Holds a DeviceLock in a process of its own for the two-process tests:
//   foundation_device_lock_helper NAME STATUS_FILE
// writes "usable=<0|1> locked=<0|1>" to STATUS_FILE and then waits to be killed.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "foundation/DeviceLock.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s NAME STATUS_FILE\n", argv[0]);
    return 2;
  }
  vlThread::DeviceLock lock(argv[1]);
  const bool usable = lock.IsLocked();
  const bool locked = usable && lock.Lock();
  {
    std::ofstream status(argv[2], std::ios::trunc);
    status << "usable=" << usable << " locked=" << locked << "\n";
  }
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
