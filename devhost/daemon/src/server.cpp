/*
 * Runs the daemon: one host with its scanners, a listening socket, and a Connection for each
 * client. The constructor takes the folder's lock, builds the host and opens the socket; Start
 * begins accepting, WaitForStop blocks until a stop is requested, and the destructor takes
 * everything down in order. The acceptor thread takes new clients and joins ended ones, woken
 * through a pipe. Host events go through onHostEvent to the connections that subscribed. eventLock
 * guards the interfaces present and the subscriptions, connectionsLock the client list, stateLock
 * the stop flag; where the first two are both needed, eventLock comes first.
 */
#include "devhost_daemon/server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "connection.h"
#include "devhost/ieee1394_package.h"
#include "devhost_daemon/control.h"
#include "generic_usb_driver/orvusb.h"
#include "generic_usb_driver/orvusb_package.h"
#include "platform/device_notify.h"
#include "platform/runtime_dir.h"
#include "platform/setup_store.h"

namespace devhost_daemon {

namespace wire = platform::devwire;

struct Server::Impl : ServerCore {
  ServerOptions options;
  platform::UniqueFd lockFile;
  platform::UniqueFd listener;
  platform::UniqueFd wakeRead, wakeWrite;
  // Declared before scanners so that it is destroyed after them, since they work on this host.
  std::unique_ptr<devhost::Host> host;
  std::unique_ptr<Scanners> scanners;
  devhost::SubscriptionId subscription = 0;
  std::thread acceptor;

  std::mutex stateLock;
  std::condition_variable stopped;
  bool stopRequested = false;

  std::mutex connectionsLock;
  std::list<std::shared_ptr<Connection>> connections;
  size_t reaping = 0;  // ended connections being joined and destroyed

  // Event fan-out: the interfaces present, kept from the host's events, and the subscribers.
  std::mutex eventLock;
  std::map<std::string, std::string> present;  // path -> class

  devhost::Host& Host() override { return *host; }

  wire::Message Control(const std::vector<std::string>& words) override {
    ControlResult r = RunControl(words, *host, *scanners);
    wire::Message m;
    m.type = wire::Type::kControlReply;
    m.status = r.ok ? 0 : 1;
    // A longer text is cut to the wire's limit, the same one SendControl checks for each word.
    if (r.text.size() > wire::kMaxTextLength) r.text.resize(wire::kMaxTextLength);
    m.texts = {r.text};
    if (r.stop) RequestStop();
    return m;
  }

  void Subscribe(const std::shared_ptr<Connection>& c, bool power, const std::string& interfaceClass,
                 uint64_t id) override {
    // The path list is read and the reply posted under eventLock, which onHostEvent also takes: an
    // arrival is handled either before the list is read or after the reply is posted, not in
    // between.
    std::lock_guard<std::mutex> guard(eventLock);
    wire::Message r;
    r.type = wire::Type::kSubscribeReply;
    r.id = id;
    if (power) {
      c->wantsPower = true;
    } else {
      // One class per connection: a second subscription replaces the first, while the power
      // subscription is kept apart from it.
      c->interfaceClass = interfaceClass;
      for (const auto& [path, cls] : present)
        if (cls == interfaceClass && r.texts.size() < wire::kMaxTexts) r.texts.push_back(path);
    }
    c->Post(r);
  }

  void onHostEvent(const devhost::HostEvent& e) {
    wire::Message m;
    bool power = false;
    std::lock_guard<std::mutex> guard(eventLock);
    switch (e.kind) {
      case devhost::HostEvent::Kind::kInterfaceArrival:
        present[e.path] = e.class_guid;
        m.type = wire::Type::kInterfaceEvent;
        m.code = platform::kDeviceArrival;
        m.texts = {e.class_guid, e.path};
        break;
      case devhost::HostEvent::Kind::kInterfaceRemoval:
        present.erase(e.path);
        m.type = wire::Type::kInterfaceEvent;
        m.code = platform::kDeviceRemoveComplete;
        m.texts = {e.class_guid, e.path};
        break;
      case devhost::HostEvent::Kind::kPowerSuspend:
        power = true;
        m.type = wire::Type::kPowerEvent;
        m.code = platform::kPowerSuspend;
        break;
      case devhost::HostEvent::Kind::kPowerResume:
        power = true;
        m.type = wire::Type::kPowerEvent;
        m.code = platform::kPowerResumeAutomatic;
        break;
    }
    std::lock_guard<std::mutex> cguard(connectionsLock);
    for (const auto& c : connections) {
      if (power && c->wantsPower) {
        c->Post(m);
        // A resume the user sees follows the automatic one.
        if (m.code == platform::kPowerResumeAutomatic) {
          wire::Message second = m;
          second.code = platform::kPowerResumeSuspend;
          c->Post(second);
        }
      } else if (!power && !c->interfaceClass.empty() && c->interfaceClass == e.class_guid) {
        c->Post(m);
      }
    }
  }

  // The acceptor joins an ended connection at once, so that a client's threads and buffers do not
  // outlive it by a poll's wait.
  void Ended() override { wake(); }

  // A full pipe loses the byte, which does no harm: the unread bytes already make the acceptor's
  // poll return.
  void wake() {
    if (wakeWrite.Valid()) {
      char b = 1;
      (void)!::write(wakeWrite.Get(), &b, 1);
    }
  }

  void RequestStop() {
    std::lock_guard<std::mutex> guard(stateLock);
    stopRequested = true;
    stopped.notify_all();
    wake();
  }

  void reap() {
    std::list<std::shared_ptr<Connection>> done;
    {
      std::lock_guard<std::mutex> guard(connectionsLock);
      for (auto it = connections.begin(); it != connections.end();) {
        if ((*it)->Finished()) {
          done.push_back(*it);
          it = connections.erase(it);
        } else {
          ++it;
        }
      }
      // Moving a connection from the list to this count under one lock keeps Clients() steady: of
      // three with one ended it reports 2 + 1 until that one is joined and released, then 2.
      reaping += done.size();
    }
    // Kept aside because done.clear() sets the size to 0. The joins run without connectionsLock,
    // so that events and new clients need not wait for an ending connection.
    const size_t n = done.size();
    for (auto& c : done) c->Join();
    done.clear();
    // Counted until destroyed, so that a client gone from Clients() holds nothing any more.
    std::lock_guard<std::mutex> guard(connectionsLock);
    reaping -= n;
  }

  void acceptLoop() {
    for (;;) {
      pollfd fds[2] = {{listener.Get(), POLLIN, 0}, {wakeRead.Get(), POLLIN, 0}};
      int n = ::poll(fds, 2, 500);
      if (n > 0 && (fds[1].revents & POLLIN)) {
        char drain[64];
        // The pipe does not block, so this ends once it is empty; with bytes left in it, poll
        // would return at once every time.
        while (::read(wakeRead.Get(), drain, sizeof drain) > 0) {
        }
      }
      reap();
      {
        std::lock_guard<std::mutex> guard(stateLock);
        if (stopRequested) return;
      }
      if (n <= 0 || !(fds[0].revents & POLLIN)) continue;
      int fd = ::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      auto c = std::make_shared<Connection>(*this, platform::UniqueFd(fd));
      {
        std::lock_guard<std::mutex> guard(connectionsLock);
        // Listed before Start, so that onHostEvent already finds a client that subscribes at once.
        connections.push_back(c);
      }
      c->Start();
    }
  }
};

Server::Server(const ServerOptions& options) : impl_(new Impl) {
  Impl& d = *impl_;
  d.options = options;
  std::string dir = platform::RuntimeSubDir("devhost");
  d.lockFile =
      platform::UniqueFd(::open((dir + "/devhost.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!d.lockFile.Valid())
    throw std::runtime_error("cannot open " + dir + "/devhost.lock: " + std::strerror(errno));
  // The lock ends with its descriptor, so a crashed daemon leaves none behind. It is taken before
  // the socket is touched, so a second daemon fails here without disturbing the first.
  if (::flock(d.lockFile.Get(), LOCK_EX | LOCK_NB) != 0)
    throw std::runtime_error("another orva-devhost serves " + platform::RuntimeDir());
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot make a pipe");
  d.wakeRead = platform::UniqueFd(pipeFds[0]);
  d.wakeWrite = platform::UniqueFd(pipeFds[1]);

  devhost::HostOptions hostOptions;
  hostOptions.manual_clock = options.manualClock;
  hostOptions.usb_driver = orvusb::DriverEntry;
  if (!orvusb::InstallPackage() || !devhost::ieee1394::InstallPackage())
    throw std::runtime_error("cannot install the driver package into " + platform::setup::InfDirectory());
  d.host = devhost::Host::Create(hostOptions);
  d.scanners = std::make_unique<Scanners>(*d.host);
  if (options.verbose)
    d.scanners->SetCommandLog([](const std::string& serial, const std::string& command) {
      std::fprintf(stderr, "orva-devhost: %s: %s\n", serial.c_str(), command.c_str());
    });
  // Subscribed before any scanner is plugged, so that present starts from an empty host and misses
  // no arrival.
  d.subscription = d.host->Subscribe([&d](const devhost::HostEvent& e) { d.onHostEvent(e); });

  // Not world-writable: the folder is the user's, the socket the user's and group's.
  d.listener = platform::SeqpacketListen(wire::SocketPath(), 0660);
  if (!d.listener.Valid())
    throw std::runtime_error("cannot listen at " + wire::SocketPath() + ": " + std::strerror(errno));
}

Server::~Server() {
  Impl& d = *impl_;
  Stop();
  // After this join acceptLoop adds no more clients and no longer polls the listener, which can
  // then be closed. Without a Start there is no thread to join.
  if (d.acceptor.joinable()) d.acceptor.join();
  ::unlink(wire::SocketPath().c_str());
  d.listener.Reset();
  std::list<std::shared_ptr<Connection>> all;
  {
    std::lock_guard<std::mutex> guard(d.connectionsLock);
    all.swap(d.connections);
  }
  // All are told to end before any is waited for, so the waits overlap.
  for (auto& c : all) c->Shutdown();
  for (auto& c : all) c->Join();
  all.clear();
  // The subscription still stands here, but events from unplugging find an empty client list. The
  // host goes last because the scanners are plugged into it.
  d.scanners->UnplugAll();
  d.host->Unsubscribe(d.subscription);
  d.scanners.reset();
  d.host.reset();
}

void Server::Start() {
  Impl* d = impl_.get();
  d->acceptor = std::thread([d] { d->acceptLoop(); });
}

void Server::WaitForStop() {
  std::unique_lock<std::mutex> guard(impl_->stateLock);
  // The condition also covers a stop requested before the wait began.
  impl_->stopped.wait(guard, [this] { return impl_->stopRequested; });
}

void Server::Stop() {
  impl_->RequestStop();
}

// Serves one already connected socket and blocks until that client ends, without the listener or
// the acceptor. The client is in the list meanwhile, so it gets events and counts in Clients().
void Server::Serve(platform::UniqueFd socket) {
  Impl& d = *impl_;
  auto c = std::make_shared<Connection>(d, std::move(socket));
  {
    std::lock_guard<std::mutex> guard(d.connectionsLock);
    d.connections.push_back(c);
  }
  c->Start();
  c->Join();
  std::lock_guard<std::mutex> guard(d.connectionsLock);
  d.connections.remove(c);
}

devhost::Host& Server::host() {
  return *impl_->host;
}
Scanners& Server::scanners() {
  return *impl_->scanners;
}

size_t Server::Clients() const {
  std::lock_guard<std::mutex> guard(impl_->connectionsLock);
  return impl_->connections.size() + impl_->reaping;
}

size_t Server::OpenHandles() const {
  std::lock_guard<std::mutex> guard(impl_->connectionsLock);
  size_t n = 0;
  for (const auto& c : impl_->connections) n += c->OpenHandles();
  return n;
}

}  // namespace devhost_daemon
