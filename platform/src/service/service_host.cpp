/*
 * Runs a service inside its own process. StartServiceCtrlDispatcher opens the control socket, runs
 * the service's main function on one thread and accepts requests on another, while its own thread
 * takes work from a queue and calls the handler. Device and power callbacks feed the same queue,
 * so handler calls never overlap. The other public functions find the running host through gHost,
 * so they succeed only while the dispatcher runs. When the main function returns, a quit entry
 * ends the loop and everything is taken down in order.
 */
#include "platform/service_host.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "pipe/pipe_io.h"
#include "platform/device_notify.h"
#include "service/control_wire.h"
#include "service/service_files.h"

namespace platform::svc {
namespace {

// There is at most one host per process, so a single constant can serve as its handle.
constexpr StatusHandle kStatusHandle = 1;

// One control for the handler: from the control socket (answered on replyFd) or from a
// device or power notification (replyFd -1).
struct Work {
  std::uint32_t control = 0;
  std::uint32_t eventType = 0;
  std::vector<std::uint8_t> data;
  int replyFd = -1;
  // Queued once the main function has returned. Work ahead of it is still dispatched; work behind
  // it is dropped.
  bool quit = false;
};

// One event source per class, however many registrations name it, so an event reaches the
// handler once.
struct Source {
  // Registrations that share this source; it is removed when the count falls to zero.
  int count = 0;
  std::unique_ptr<DeviceNotification> notification;
};

// Lives on the stack of StartServiceCtrlDispatcher, so threads and callbacks that hold a reference
// must end before that function returns.
struct Host {
  std::string name;
  // Also accessed under lock, although it is declared above it.
  HandlerEx handler;
  std::mutex lock;  // guards everything below
  std::condition_variable workReady;
  std::deque<Work> work;
  ServiceStatus status;
  std::map<DeviceNotifyHandle, GuidBytes> registrations;
  std::map<GuidBytes, Source> sources;
  DeviceNotifyHandle nextRegistration = 1;
  std::unique_ptr<DeviceNotification> power;
};

// Where both are needed, this lock is taken before Host::lock; the opposite order could deadlock.
std::mutex gHostLock;
Host* gHost = nullptr;  // set while StartServiceCtrlDispatcher runs

void push(Host& h, Work w) {
  {
    std::lock_guard<std::mutex> g(h.lock);
    h.work.push_back(std::move(w));
  }
  h.workReady.notify_one();
}

// An event may still be queued when its class is unregistered, so dispatch asks again just before
// calling the handler.
bool classRegistered(Host& h, const GuidBytes& guid) {
  std::lock_guard<std::mutex> g(h.lock);
  return h.sources.count(guid) != 0;
}

// Reads the layout made by DeviceInterfaceBroadcastBytes: size at 0, type at 4, class at 12 and
// name from 28, low byte first. For the name "ab" the units at 28 and 30 are taken and the zero at
// 32 ends the loop.
bool decodeBroadcast(const std::vector<std::uint8_t>& b, DeviceInterfaceBroadcast& out) {
  if (b.size() < 28) return false;
  out.size = wire::get32(b.data());
  out.deviceType = wire::get32(b.data() + 4);
  std::memcpy(out.classGuid.data(), b.data() + 12, 16);
  out.name.clear();
  for (std::size_t i = 28; i + 1 < b.size(); i += 2) {
    char16_t c = static_cast<char16_t>(b[i] | b[i + 1] << 8);
    if (c == 0) break;
    out.name += c;
  }
  return true;
}

// Takes ownership of fd and closes it. The status is copied after the handler has run, so a change
// the handler reported is already in the answer.
void answer(Host& h, int fd, std::uint32_t result) {
  if (fd < 0) return;
  ServiceStatus s;
  {
    std::lock_guard<std::mutex> g(h.lock);
    s = h.status;
  }
  auto bytes = wire::EncodeStatus(result, s);
  // The short timeout keeps a client that does not read from holding up the dispatcher's thread.
  pipe_io::WriteMessage(fd, -1, bytes.data(), bytes.size(), 1000);
  ::close(fd);
}

// Serves one piece of work on the dispatcher's thread.
void dispatch(Host& h, Work& w) {
  std::uint32_t result = err::kSuccess;
  HandlerEx handler;
  std::uint32_t accepted;
  {
    // Only copies are taken under the lock. The handler must run without it, because it may call
    // SetServiceStatus, which locks the same non-recursive mutex.
    std::lock_guard<std::mutex> g(h.lock);
    handler = h.handler;
    accepted = h.status.controlsAccepted;
  }
  if (w.control == kControlDeviceEvent) {
    DeviceInterfaceBroadcast b;
    if (!decodeBroadcast(w.data, b)) {
      result = err::kInvalidParameter;
    } else if (handler && (b.deviceType != kDevTypDeviceInterface || classRegistered(h, b.classGuid))) {
      result = handler(w.control, w.eventType, &b);
    }
  } else if (w.control == kControlPowerEvent) {
    // Without the accept bit the event is dropped and still answered with success.
    if (handler && (accepted & kAcceptPowerEvent)) result = handler(w.control, w.eventType, nullptr);
  } else if (handler) {
    result = handler(w.control, w.eventType, nullptr);
  } else {
    result = err::kCallNotImplemented;
  }
  answer(h, w.replyFd, result);
}

// Accepts control-socket connections and queues their requests.
void acceptControls(Host& h, int listenFd, int cancelFd) {
  for (;;) {
    if (pipe_io::WaitFd(listenFd, POLLIN, cancelFd, -1) != err::kSuccess) return;
    int c = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (c < 0) continue;
    std::vector<std::uint8_t> request;
    // Connections are read one at a time, so a silent client is given up after 5 seconds to let
    // the next one in. The 8 bytes are the control and the event type, which must both be there.
    if (pipe_io::WaitFd(c, POLLIN, cancelFd, 5000) != err::kSuccess ||
        pipe_io::ReadMessage(c, cancelFd, request) != err::kSuccess || request.size() < 8) {
      ::close(c);
      continue;
    }
    Work w;
    w.control = wire::get32(request.data());
    w.eventType = wire::get32(request.data() + 4);
    w.data.assign(request.begin() + 8, request.end());
    // The queue entry owns the connection from here on; dispatch answers and closes it.
    w.replyFd = c;
    push(h, std::move(w));
  }
}

int listenControlSocket(const std::string& name) {
  std::string path = files::ControlSocketPath(name);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  ::unlink(path.c_str());
  // An existing path makes bind fail, so any earlier socket file was unlinked first. The mode is
  // set before listen, so no client can connect while wider permissions apply.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
      ::listen(fd, 16) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::vector<std::uint8_t> broadcastOf(const DeviceInterfaceEvent& e) {
  GuidBytes g{};
  GuidFromString(e.interfaceClass, g);
  std::u16string name;
  // Going through unsigned char avoids sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
  for (unsigned char c : e.path) name += static_cast<char16_t>(c);
  return DeviceInterfaceBroadcastBytes(kDevTypDeviceInterface, g, name);
}

}  // namespace

ErrorCode StartServiceCtrlDispatcher(const std::string& serviceName, ServiceMainFunction serviceMain) {
  const char* started = std::getenv(files::kServiceNameVariable);
  if (!started || serviceName != started) return err::kFailedServiceControllerConnect;
  {
    // Start holds this lock until it has stored the child's process id, so waiting for it avoids
    // reading the previous status. The id check also turns away a descendant that merely inherited
    // the environment.
    files::StatusLock lock(serviceName);
    if (files::ReadStatus(serviceName).processId != ::getpid()) return err::kFailedServiceControllerConnect;
  }
  Host host;
  host.name = serviceName;
  {
    std::lock_guard<std::mutex> g(gHostLock);
    if (gHost) return err::kServiceAlreadyRunning;
    gHost = &host;
  }
  int listenFd = listenControlSocket(serviceName);
  if (listenFd < 0) {
    std::lock_guard<std::mutex> g(gHostLock);
    gHost = nullptr;
    return err::kFailedServiceControllerConnect;
  }
  pipe_io::CancelEvent stopAccepting;
  std::thread acceptor(acceptControls, std::ref(host), listenFd, stopAccepting.fd());

  // The service name comes first, as in argv: a count of 2 gives three entries. A missing variable
  // becomes an empty string so that later arguments keep their positions.
  std::vector<std::string> args{serviceName};
  if (const char* argc = std::getenv("ORVA_SERVICE_ARGC")) {
    int n = std::atoi(argc);
    for (int i = 0; i < n; ++i) {
      const char* a = std::getenv(("ORVA_SERVICE_ARG" + std::to_string(i)).c_str());
      args.push_back(a ? a : "");
    }
  }
  // A thread of its own lets the main function run for as long as the service does while controls
  // are handled here.
  std::thread serviceThread([&] {
    serviceMain(args);
    Work w;
    w.quit = true;
    push(host, std::move(w));
  });

  for (;;) {
    Work w;
    {
      std::unique_lock<std::mutex> g(host.lock);
      host.workReady.wait(g, [&] { return !host.work.empty(); });
      w = std::move(host.work.front());
      host.work.pop_front();
    }
    if (w.quit) break;
    dispatch(host, w);
  }
  serviceThread.join();
  // The acceptor must have ended before listenFd is closed, or it could wait on a descriptor
  // number already reused for something else.
  stopAccepting.Set();
  acceptor.join();
  ::close(listenFd);
  ::unlink(files::ControlSocketPath(serviceName).c_str());

  // Stop the event sources before the host goes away; their callbacks push into it.
  std::map<GuidBytes, Source> left;
  std::unique_ptr<DeviceNotification> power;
  {
    std::lock_guard<std::mutex> g(host.lock);
    host.registrations.clear();
    left.swap(host.sources);
    power.swap(host.power);
  }
  left.clear();
  power.reset();
  // These requests arrived too late to be served; closing the sockets releases their clients
  // without an answer.
  for (auto& w : host.work)
    if (w.replyFd >= 0) ::close(w.replyFd);
  std::lock_guard<std::mutex> g(gHostLock);
  gHost = nullptr;
  return err::kSuccess;
}

ErrorCode RegisterServiceCtrlHandlerEx(const std::string& serviceName, HandlerEx handler, StatusHandle& out) {
  std::lock_guard<std::mutex> g(gHostLock);
  if (!gHost || gHost->name != serviceName) return err::kServiceDoesNotExist;
  std::lock_guard<std::mutex> h(gHost->lock);
  gHost->handler = std::move(handler);
  out = kStatusHandle;
  return err::kSuccess;
}

ErrorCode SetServiceStatus(StatusHandle handle, const ServiceStatus& status) {
  std::lock_guard<std::mutex> g(gHostLock);
  if (!gHost || handle != kStatusHandle) return err::kInvalidHandle;
  Host& h = *gHost;
  ServiceStatus s = status;
  // A stopped service stores no process id, so QueryStatus does not go looking for its process.
  s.processId = s.currentState == kStopped ? 0 : ::getpid();
  bool wantPower = false;
  {
    std::lock_guard<std::mutex> l(h.lock);
    h.status = s;
    // The first status that accepts power events creates the source, and later ones keep it.
    // Creation happens outside Host::lock, which the callback needs, while gHostLock keeps a
    // second call from creating another.
    wantPower = (s.controlsAccepted & kAcceptPowerEvent) && !h.power;
  }
  if (wantPower) {
    Host* hp = &h;
    auto power = DeviceNotification::ForPower([hp](const PowerEvent& e) {
      Work w;
      w.control = kControlPowerEvent;
      w.eventType = e.type;
      push(*hp, std::move(w));
    });
    std::lock_guard<std::mutex> l(h.lock);
    h.power = std::move(power);
  }
  // gHostLock is still held, so statuses reach the file in the order in which they were stored in
  // the host.
  files::StatusLock lock(h.name);
  return files::WriteStatus(h.name, s);
}

ErrorCode RegisterDeviceNotification(StatusHandle handle, const GuidBytes& classGuid, DeviceNotifyHandle& out) {
  std::lock_guard<std::mutex> g(gHostLock);
  if (!gHost || handle != kStatusHandle) return err::kInvalidHandle;
  Host* hp = gHost;
  bool haveSource;
  {
    std::lock_guard<std::mutex> l(hp->lock);
    haveSource = hp->sources.count(classGuid) != 0;
  }
  std::unique_ptr<DeviceNotification> source;
  if (!haveSource) {
    source = DeviceNotification::ForInterfaceClass(GuidToLowerText(classGuid), [hp](const DeviceInterfaceEvent& e) {
      Work w;
      w.control = kControlDeviceEvent;
      w.eventType = e.type;
      w.data = broadcastOf(e);
      push(*hp, std::move(w));
    });
    if (!source) return err::kNotEnoughMemory;
  }
  std::lock_guard<std::mutex> l(hp->lock);
  // A new entry starts with a count of zero and takes the source made above; an existing one just
  // gains a registration.
  Source& s = hp->sources[classGuid];
  if (!s.notification) s.notification = std::move(source);
  ++s.count;
  out = hp->nextRegistration++;
  hp->registrations[out] = classGuid;
  return err::kSuccess;
}

ErrorCode UnregisterDeviceNotification(DeviceNotifyHandle handle) {
  std::unique_ptr<DeviceNotification> ended;
  {
    std::lock_guard<std::mutex> g(gHostLock);
    if (!gHost) return err::kInvalidHandle;
    std::lock_guard<std::mutex> l(gHost->lock);
    auto it = gHost->registrations.find(handle);
    if (it == gHost->registrations.end()) return err::kInvalidHandle;
    auto s = gHost->sources.find(it->second);
    // With two registrations of one class, the first removal takes the count from 2 to 1 and
    // events continue; the second reaches 0 and ends the source.
    if (s != gHost->sources.end() && --s->second.count == 0) {
      ended = std::move(s->second.notification);
      gHost->sources.erase(s);
    }
    gHost->registrations.erase(it);
  }
  ended.reset();  // ends the source's callbacks, outside the locks they take
  return err::kSuccess;
}

}  // namespace platform::svc
