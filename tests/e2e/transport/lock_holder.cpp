// Keeps a USB scanner's command lock as a process that hangs inside an exchange would: takes it,
// writes "held" to HELD_FILE and waits until it is killed (tests stop it with SIGSTOP). Exits 1
// when the lock could not be taken, 2 for a bad command line.
//   e2e_lock_holder PATH HELD_FILE
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "ScannerLocks.h"
#include "platform/sync_result.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: e2e_lock_holder PATH HELD_FILE\n");
    return 2;
  }
  device_io::UsbCommandLock lock(argv[1]);
  if (!lock.IsValid() || !lock.Acquire(platform::kInfinite)) {
    std::fprintf(stderr, "e2e_lock_holder: the command lock could not be taken\n");
    return 1;
  }
  std::ofstream(argv[2]) << "held\n";
  for (;;) ::pause();
}
