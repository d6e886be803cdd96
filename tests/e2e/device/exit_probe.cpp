// Ends with the manager still running while a scanner arrives:
//   e2e_exit_probe MODEL SERIAL
// The scanner is plugged from an exit handler registered before the manager starts, so it runs
// after everything made since then has been torn down; it then waits until the manager has seen
// the scanner or a generous time has passed. Prints "seen" or "not seen"; exit code 0 when the
// process ends cleanly.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "devhost_daemon/ctl_client.h"
#include "device/Manager.h"

namespace {

// Never destroyed: the exit handler and the notification thread use it during the teardown.
struct Arrival {
  std::mutex lock;
  std::condition_variable changed;
  bool seen = false;
};
Arrival* g_arrival = new Arrival;
std::string* g_plug = new std::string[2];

void onCount(int32_t count, void*) {
  if (count < 1) return;
  std::lock_guard<std::mutex> guard(g_arrival->lock);
  g_arrival->seen = true;
  g_arrival->changed.notify_all();
}

void plugWhileEnding() {
  std::string text;
  if (devhost_daemon::SendControl({"plug", g_plug[0], g_plug[1]}, &text) != 0) {
    std::fprintf(stderr, "plug failed: %s\n", text.c_str());
    std::_Exit(3);
  }
  std::unique_lock<std::mutex> guard(g_arrival->lock);
  // Long enough for the arrival to reach a list that still listens, on a loaded machine.
  g_arrival->changed.wait_for(guard, std::chrono::seconds(10), [] { return g_arrival->seen; });
  std::printf("%s\n", g_arrival->seen ? "seen" : "not seen");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s MODEL SERIAL\n", argv[0]);
    return 2;
  }
  g_plug[0] = argv[1];
  g_plug[1] = argv[2];
  std::atexit(plugWhileEnding);
  ORVA::IManager* manager = ORVA::InitManager();
  if (manager->GetDeviceCount() != 0) {
    std::fprintf(stderr, "a scanner is attached already\n");
    return 2;
  }
  manager->RegisterCallbackDeviceCount(onCount, nullptr);
  // Like the firmware updater, the manager is left running until the process ends.
  return 0;
}
