#include "ExitStop.h"

#include <pthread.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "device_io/DeviceList.h"

namespace device_io {
namespace exit_stop {
namespace {

using Clock = std::chrono::steady_clock;

// The whole stop at exit; a monitor still busy after it is left to the process's end.
constexpr int kStopBudgetMs = 1000;

struct Registry {
  std::mutex lock;
  std::set<DeviceList_private*> lists;
  // Lists the stop at exit works on while it does not hold the lock.
  std::set<DeviceList_private*> busy;
};

void beforeFork();
void afterForkInParent();
void afterForkInChild();

Registry& registry() {
  static Registry* r = [] {
    auto* made = new Registry;  // never destroyed: the stop runs while static objects are torn down
    pthread_atfork(beforeFork, afterForkInParent, afterForkInChild);
    return made;
  }();
  return *r;
}

// A forked child holds copies of its parent's lists, whose monitors share the parent's
// connection to the service and whose threads it does not have: its stop at exit must leave
// them alone. The lock is taken across the fork so that the child's copy is never held by a
// thread that the child does not have.
void beforeFork() {
  registry().lock.lock();
}
void afterForkInParent() {
  registry().lock.unlock();
}
void afterForkInChild() {
  Registry& r = registry();
  r.lists.clear();
  r.busy.clear();
  r.lock.unlock();
}

int msUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Exit handlers run in the reverse order of their registration, interleaved with the destructors
// of static objects: this one runs before everything that existed when it was registered. The
// lock is never held while a monitor stops, so a delivery that makes or destroys a list meanwhile
// does not wait for it.
void stopAll() {
  // One budget for both runs of the stop.
  static const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kStopBudgetMs);
  Registry& r = registry();
  std::set<DeviceList_private*> done;
  std::unique_lock<std::mutex> guard(r.lock);
  for (;;) {
    DeviceList_private* next = nullptr;
    for (DeviceList_private* list : r.lists)
      if (!done.count(list) && !r.busy.count(list)) {
        next = list;
        break;
      }
    if (!next) return;
    done.insert(next);
    r.busy.insert(next);
    guard.unlock();
    next->StopMonitorWithin(msUntil(deadline));
    guard.lock();
    r.busy.erase(next);
  }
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
  std::unique_lock<std::mutex> guard(r.lock);
  // The stop at exit lets go of a list within its budget.
  while (r.busy.count(list)) {
    guard.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    guard.lock();
  }
  r.lists.erase(list);
}

void Delivered() {
  registerStop(g_afterDelivery);
}

}  // namespace exit_stop
}  // namespace device_io
