// Ends with the manager still running, in one of several ways:
//   e2e_exit_probe MODEL SERIAL             a scanner arrives while the process ends
//   e2e_exit_probe CASE MODEL SERIAL        CASE is one of
//     blocked-callback   the count callback waits for a mutex that main holds while it calls exit(0)
//     exit-in-callback   the first count callback calls exit(0)
//     list-gone-in-callback  the count callback destroys a second device list once main has
//                        begun exit(0)
//     service-stopped    the monitor service is stopped (SIGSTOP) before main returns
//     fork-child         a forked child calls exit(0); the parent then waits for a scanner
//     fork-child-exit-manager  the same, the child first calling ExitManager, then _exit(0)
//     fork-child-deletes-manager  the same, the child first deleting the manager
//     fork-child-deletes-list  the same, the child first deleting a device list the parent made
//     fork-child-exit-manager-open  fork-child-exit-manager while the parent has a scanner of the
//                        manager's list open; the parent then runs a command on it
//     fork-child-deletes-manager-streaming  fork-child-deletes-manager while the parent's scanner
//                        streams; the parent then takes frames, stops and runs a command
//     fork-in-delivery-exit-manager  fork-child-exit-manager, the fork coming while the list
//                        delivers a count callback (which waits for it) on a scanner's arrival
//     fork-in-delivery-exit-manager-streaming  the same while the parent's scanner streams
//     fork-in-callback-exit-manager  fork-child-exit-manager, the count callback itself forking
// A scanner SERIAL of MODEL is plugged where the case needs one. Before the process starts to
// end it prints "exit point N" (N: steady-clock nanoseconds), so that its caller can tell how long
// the end took; exit code 0 when the process ends cleanly.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "devhost_daemon/ctl_client.h"
#include "device/Manager.h"
#include "device_io/Device.h"
#include "device_io/DeviceList.h"
#include "platform/service_control.h"

namespace {

using Clock = std::chrono::steady_clock;

// Never destroyed: exit handlers and the notification thread use it during the teardown.
struct Shared {
  std::mutex lock;
  std::condition_variable changed;
  // Read by the count callback, which the list calls while it holds its own lock.
  std::atomic<int32_t> initialCount{0};
  bool seen = false;
  std::atomic<bool> entered{false};
  std::mutex held;  // main holds it while it calls exit
  std::atomic<bool> exiting{false};
  device_io::DeviceList* second = nullptr;
  std::string model, serial;
  // The fork cases: how the child ends, and the child once forked (-1: the fork failed).
  void (*childEnds)(ORVA::IManager*) = nullptr;
  ORVA::IManager* manager = nullptr;
  bool forkInCallback = false;
  std::atomic<pid_t> child{0};
  Clock::time_point forkedAt;  // written before child
};
Shared* g = new Shared;
volatile int g_inForkedChild = 0;

void plug(const std::string& serial) {
  std::string text;
  if (devhost_daemon::SendControl({"plug", g->model, serial}, &text) != 0) {
    std::fprintf(stderr, "plug failed: %s\n", text.c_str());
    std::_Exit(3);
  }
}

void plug() {
  plug(g->serial);
}

void exitPoint() {
  std::printf(
      "exit point %lld\n",
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count()));
  std::fflush(stdout);
}

void onCount(int32_t count, void*) {
  if (count <= g->initialCount) return;
  std::lock_guard<std::mutex> guard(g->lock);
  g->seen = true;
  g->changed.notify_all();
}

// Long enough for an arrival to reach a list that still listens, on a loaded machine.
bool waitForArrival(int seconds) {
  std::unique_lock<std::mutex> guard(g->lock);
  return g->changed.wait_for(guard, std::chrono::seconds(seconds), [] { return g->seen; });
}

ORVA::IManager* startManager() {
  ORVA::IManager* manager = ORVA::InitManager();
  g->initialCount = manager->GetDeviceCount();
  return manager;
}

void plugWhileEnding() {
  plug();
  std::printf("%s\n", waitForArrival(10) ? "seen" : "not seen");
  std::fflush(stdout);
}

int arrivalAtExit() {
  // Registered before the manager starts, so it runs after everything made since then is gone.
  std::atexit(plugWhileEnding);
  ORVA::IManager* manager = startManager();
  if (g->initialCount != 0) {
    std::fprintf(stderr, "a scanner is attached already\n");
    return 2;
  }
  // Like the firmware updater, the manager is left running until the process ends.
  manager->RegisterCallbackDeviceCount(onCount, nullptr);
  return 0;
}

template <class T>
void waitFor(const std::atomic<T>& value) {
  auto until = Clock::now() + std::chrono::seconds(30);
  while (!value && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Plugs a scanner and, once the count callback has begun, calls exit while it runs.
int plugAndExitInTheCallback() {
  plug();
  waitFor(g->entered);
  if (!g->entered) {
    std::fprintf(stderr, "no count callback\n");
    return 3;
  }
  exitPoint();
  std::exit(0);
}

int blockedCallback() {
  ORVA::IManager* manager = startManager();
  manager->RegisterCallbackDeviceCount(
      [](int32_t, void*) {
        g->entered = true;
        std::lock_guard<std::mutex> wait(g->held);
      },
      nullptr);
  g->held.lock();
  return plugAndExitInTheCallback();
}

int exitInCallback() {
  ORVA::IManager* manager = startManager();
  manager->RegisterCallbackDeviceCount(
      [](int32_t, void*) {
        exitPoint();
        std::exit(0);
      },
      nullptr);
  plug();
  std::this_thread::sleep_for(std::chrono::seconds(30));
  std::fprintf(stderr, "no count callback\n");
  return 3;
}

int listGoneInCallback() {
  ORVA::IManager* manager = startManager();
  g->second = new device_io::DeviceList(std::vector<device_io::DeviceFilter*>{});
  // Registered after the manager's list, so it runs before the stop at exit.
  std::atexit([] { g->exiting = true; });
  manager->RegisterCallbackDeviceCount(
      [](int32_t, void*) {
        g->entered = true;
        waitFor(g->exiting);
        // Well inside the stop at exit, which then waits for this thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        delete g->second;
        g->second = nullptr;
      },
      nullptr);
  return plugAndExitInTheCallback();
}

int serviceStopped() {
  startManager();
  std::unique_ptr<platform::svc::ServiceManager> scm;
  std::unique_ptr<platform::svc::Service> service;
  platform::svc::ServiceStatus status;
  if (platform::svc::ServiceManager::Open(scm) != 0 ||
      scm->OpenService("UnifiedDeviceMonitor", service) != 0 || service->QueryStatus(status) != 0 ||
      status.processId <= 0) {
    std::fprintf(stderr, "no service process\n");
    return 3;
  }
  ::kill(status.processId, SIGSTOP);
  exitPoint();
  return 0;
}

// A scanner of the manager's list that the parent holds open across a fork.
struct Held {
  ORVA::IDevice* device = nullptr;
  device_io::Device* transport = nullptr;
  bool streaming = false;
};

// count frames come while the stream runs: a frame end that is only late is waited for again.
bool framesCome(device_io::Device* transport, int count) {
  auto until = Clock::now() + std::chrono::seconds(20);
  int frames = 0;
  while (frames < count && Clock::now() < until) {
    int result = transport->WaitforImageEnd(0);
    if (result == 0) {
      ++frames;
    } else if (!transport->IsStreamActive(0)) {
      std::printf("stream ended: %d\n", result);
      return false;
    }
  }
  return frames == count;
}

// Plugs a second scanner and opens it through the manager; streaming starts and brings a frame.
// Returns the step that failed, if one did.
const char* holdScanner(ORVA::IManager* manager, bool stream, Held* held) {
  plug(g->serial + "H");
  if (!waitForArrival(20)) return "arrival";
  // The list calls onCount under its own lock, so the probe's lock is never held across a call
  // into the list.
  const int32_t count = manager->GetDeviceCount();
  {
    std::lock_guard<std::mutex> guard(g->lock);
    g->seen = false;
    g->initialCount = count;
  }
  if (manager->CreateDevice(&held->device, 0u) < 0) return "create";
  held->transport = held->device->GetCommunicationInterface();
  if (held->transport->Init() != 0) return "open";
  if (!stream) return nullptr;
  held->streaming = true;
  if (held->transport->Config(0, device_io::CONFIG_QUERY_GEOMETRY | device_io::CONFIG_ALLOCATE_BUFFERS, 4) !=
      0)
    return "config";
  if (held->transport->AcquireEndless(0) != 0) return "start";
  return framesCome(held->transport, 1) ? nullptr : "first frame";
}

// Stops and closes the parent's scanner and lets go of its device object.
void letGoOfHeld(ORVA::IManager* manager, Held* held) {
  if (!held->device) return;
  if (held->streaming) {
    held->transport->StopAcqusition(0);
    held->transport->ReleaseBuffers(0);
  }
  held->transport->Exit();
  manager->ReleaseDevice(&held->device);
}

// The parent's scanner after the child ended: streaming goes on and stops cleanly, and a command
// gets its answer.
void checkHeld(ORVA::IManager* manager, Held* held) {
  device_io::Device* transport = held->transport;
  const char* failed = nullptr;
  char answer[256] = {};
  if (held->streaming && !framesCome(transport, 3)) {
    failed = "frames";
  } else if (held->streaming && transport->StopAcqusition(0) != 0) {
    failed = "stop";
  } else if (transport->ExecuteCmd("v", nullptr, device_io::ANSWER_TEXT, answer) != 0) {
    failed = "command";
  }
  std::printf("%s\n", failed ? failed : "scanner works");
  letGoOfHeld(manager, held);
}

// Waits for the child, which a sound teardown lets end at once; one that hangs is killed.
int waitForChild(pid_t child) {
  auto until = Clock::now() + std::chrono::seconds(20);
  int status = 0;
  pid_t got = 0;
  while ((got = ::waitpid(child, &status, WNOHANG)) == 0 && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (got == 0) {
    ::kill(child, SIGKILL);
    got = ::waitpid(child, &status, 0);
  }
  if (got != child) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

enum class Hold { kNothing, kOpen, kStreaming };
// Where the fork comes: from main between deliveries, from main while the list delivers a count
// callback, or from that callback.
enum class Fork { kBetweenDeliveries, kInDelivery, kInCallback };

// The child ends as its case says and does not return here.
pid_t forkHere() {
  std::fflush(nullptr);  // the child's exit flushes its copy of the buffers
  g->forkedAt = Clock::now();
  pid_t child = ::fork();
  if (child == 0) {
    g_inForkedChild = 1;
    g->childEnds(g->manager);
  }
  return child;
}

// The count callback of a fork in a delivery: the first arrival's holds the list's delivery until
// main has forked, or forks itself. Later arrivals count as onCount's do.
void onCountInDelivery(int32_t count, void*) {
  if (count <= g->initialCount) return;
  if (g->entered.exchange(true)) return onCount(count, nullptr);
  if (g->forkInCallback)
    g->child = forkHere();
  else
    waitFor(g->child);
  g->initialCount = count;
}

// The parent's manager runs on; the child ends in its own way, then the parent plugs a scanner.
int forkChildThat(void (*childEnds)(ORVA::IManager*), Hold hold = Hold::kNothing,
                  Fork fork = Fork::kBetweenDeliveries) {
  ORVA::IManager* manager = startManager();
  manager->RegisterCallbackDeviceCount(onCount, nullptr);
  Held held;
  if (hold != Hold::kNothing) {
    if (const char* failed = holdScanner(manager, hold == Hold::kStreaming, &held)) {
      std::fprintf(stderr, "the parent's scanner failed: %s\n", failed);
      letGoOfHeld(manager, &held);
      return 3;
    }
  }
  g->childEnds = childEnds;
  g->manager = manager;
  if (fork == Fork::kBetweenDeliveries) {
    g->child = forkHere();
  } else {
    g->forkInCallback = fork == Fork::kInCallback;
    manager->RegisterCallbackDeviceCount(onCountInDelivery, nullptr);
    plug(g->serial + "D");
    waitFor(g->entered);
    if (!g->entered) {
      std::fprintf(stderr, "no count callback\n");
      return 3;
    }
    if (fork == Fork::kInDelivery) g->child = forkHere();
    waitFor(g->child);
  }
  const pid_t child = g->child;
  if (child <= 0) {
    std::perror("fork");
    return 3;
  }
  int code = waitForChild(child);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - g->forkedAt).count();
  std::printf("child ended with %d after %lld ms\n", code, static_cast<long long>(ms));
  if (held.device) checkHeld(manager, &held);
  plug();
  std::printf("%s\n", waitForArrival(20) ? "seen" : "not seen");
  exitPoint();
  return 0;
}

void exitManagerInChild(ORVA::IManager*) {
  ORVA::ExitManager();
  ::_exit(0);
}

void deleteManagerInChild(ORVA::IManager* manager) {
  delete static_cast<ORVA::Manager*>(manager);
  ::_exit(0);
}

int forkChild() {
  return forkChildThat([](ORVA::IManager*) { std::exit(0); });
}

int forkChildExitManager() {
  return forkChildThat(exitManagerInChild);
}

int forkChildDeletesManager() {
  return forkChildThat(deleteManagerInChild);
}

int forkChildExitManagerOpen() {
  return forkChildThat(exitManagerInChild, Hold::kOpen);
}

int forkChildDeletesManagerStreaming() {
  return forkChildThat(deleteManagerInChild, Hold::kStreaming);
}

int forkInDeliveryExitManager() {
  return forkChildThat(exitManagerInChild, Hold::kNothing, Fork::kInDelivery);
}

int forkInDeliveryExitManagerStreaming() {
  return forkChildThat(exitManagerInChild, Hold::kStreaming, Fork::kInDelivery);
}

int forkInCallbackExitManager() {
  return forkChildThat(exitManagerInChild, Hold::kNothing, Fork::kInCallback);
}

int forkChildDeletesList() {
  // A list of the parent's own beside its manager's, with a monitor of its own.
  g->second = new device_io::DeviceList(std::vector<device_io::DeviceFilter*>{});
  return forkChildThat([](ORVA::IManager*) {
    delete g->second;
    ::_exit(0);
  });
}

}  // namespace

// A forked child has only the thread that forked: what the parent's other threads hold on their
// stacks looks lost to a leak check at the child's exit, which therefore says nothing there.
extern "C" int __lsan_is_turned_off() {
  return g_inForkedChild;
}

int main(int argc, char** argv) {
  struct Case {
    const char* name;
    int (*run)();
  } const cases[] = {
      {"blocked-callback", blockedCallback},
      {"exit-in-callback", exitInCallback},
      {"list-gone-in-callback", listGoneInCallback},
      {"service-stopped", serviceStopped},
      {"fork-child", forkChild},
      {"fork-child-exit-manager", forkChildExitManager},
      {"fork-child-deletes-manager", forkChildDeletesManager},
      {"fork-child-deletes-list", forkChildDeletesList},
      {"fork-child-exit-manager-open", forkChildExitManagerOpen},
      {"fork-child-deletes-manager-streaming", forkChildDeletesManagerStreaming},
      {"fork-in-delivery-exit-manager", forkInDeliveryExitManager},
      {"fork-in-delivery-exit-manager-streaming", forkInDeliveryExitManagerStreaming},
      {"fork-in-callback-exit-manager", forkInCallbackExitManager},
  };
  if (argc == 3) {
    g->model = argv[1];
    g->serial = argv[2];
    return arrivalAtExit();
  }
  if (argc == 4) {
    g->model = argv[2];
    g->serial = argv[3];
    for (const Case& c : cases)
      if (std::strcmp(c.name, argv[1]) == 0) return c.run();
  }
  std::fprintf(stderr, "usage: %s [CASE] MODEL SERIAL\n", argv[0]);
  return 2;
}
