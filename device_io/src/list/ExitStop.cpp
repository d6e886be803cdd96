#include "ExitStop.h"

#include <cstdlib>
#include <mutex>
#include <set>

#include "device_io/DeviceList.h"

namespace device_io {
namespace exit_stop {
namespace {

struct Registry {
  std::mutex lock;
  std::set<DeviceList_private*> lists;
};

// Never destroyed: the stop runs while static objects are torn down.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

// Exit handlers run in the reverse order of their registration, interleaved with the destructors
// of static objects: this one runs before everything that existed when it was registered.
void stopAll() {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  // A service gone before the process ends is no news for the program's last lines.
  for (DeviceList_private* list : r.lists) list->StopMonitor(false);
}

void registerStop(std::once_flag& once) {
  std::call_once(once, [] {
    registry();
    std::atexit(stopAll);
  });
}

std::once_flag g_atStart;
std::once_flag g_afterDelivery;

}  // namespace

void Enrol(DeviceList_private* list) {
  Registry& r = registry();
  {
    std::lock_guard<std::mutex> guard(r.lock);
    r.lists.insert(list);
  }
  registerStop(g_atStart);
}

void Withdraw(DeviceList_private* list) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.lists.erase(list);
}

void Delivered() {
  registerStop(g_afterDelivery);
}

}  // namespace exit_stop
}  // namespace device_io
