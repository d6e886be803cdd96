// Keeps a USB scanner's command lock as a process that hangs inside an exchange would: takes it,
// writes "held" to HELD_FILE and waits until it is killed (tests stop it with SIGSTOP). Exits 1
// when the lock could not be taken, 2 for a bad command line.
// With SENDS, it is a client that was stopped inside the lock (a debugger, Ctrl-Z) and then runs
// on: it stops itself after writing "held"; once continued it lets go, opens the scanner's
// transport, adds "sending" to HELD_FILE and sends "sn" SENDS times back to back, then prints
// "SENDS wrong WRONG" and exits 0 when every answer was the scanner's serial number, else 1.
//   e2e_lock_holder PATH HELD_FILE [SENDS SERIAL]
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ScannerLocks.h"
#include "device_io/Device_Usb.h"
#include "platform/sync_result.h"

namespace {

int runOn(const char* path, const char* heldFile, int sends, const std::string& serial) {
  device_io::Device_Usb device(path);
  if (int r = device.Init(); r != 0) {
    std::fprintf(stderr, "e2e_lock_holder: opening failed: %d\n", r);
    return 1;
  }
  std::ofstream(heldFile, std::ios::app) << "sending\n";
  int wrong = 0;
  for (int i = 0; i < sends; ++i) {
    char answer[1024] = {};
    int r = device.ExecuteCmd("sn", nullptr, device_io::ANSWER_TEXT, answer);
    if (r != 0 || serial != answer) {
      if (wrong++ == 0) std::fprintf(stderr, "e2e_lock_holder: \"sn\" gave %d \"%s\"\n", r, answer);
    }
  }
  device.Exit();
  std::printf("%d wrong %d\n", sends, wrong);
  return wrong ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: e2e_lock_holder PATH HELD_FILE [SENDS SERIAL]\n");
    return 2;
  }
  device_io::UsbCommandLock lock(argv[1]);
  if (!lock.IsValid() || !lock.Acquire(platform::kInfinite)) {
    std::fprintf(stderr, "e2e_lock_holder: the command lock could not be taken\n");
    return 1;
  }
  std::ofstream(argv[2]) << "held\n";
  if (argc == 3)
    for (;;) ::pause();
  ::raise(SIGSTOP);
  lock.Release();
  return runOn(argv[1], argv[2], std::atoi(argv[3]), argv[4]);
}
