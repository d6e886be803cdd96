/*
 * Delivers device arrival and removal events, or power events, from devhost to a callback on a
 * worker thread owned by the notification object. The worker connects, subscribes, receives until
 * the connection ends and tries again after a short delay. One object serves either an interface
 * class or power, not both. The lock guards the stop flag, the attempt flag and the socket number,
 * which the constructor or destructor also use; the set of known paths belongs to the worker
 * alone.
 */
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "platform/devhost_wire.h"
#include "platform/device_notify.h"
#include "platform/seqpacket.h"

namespace platform {

namespace {
constexpr auto kRetryDelay = std::chrono::milliseconds(200);

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}
}  // namespace

struct DeviceNotification::Impl {
  bool power = false;
  std::string interfaceClass;
  InterfaceCallback onInterface;
  PowerCallback onPower;

  std::thread worker;
  std::mutex lock;
  std::condition_variable wake;
  bool stopping = false;
  // Stays -1 while there is no connection; the descriptor itself is owned by session().
  int socket = -1;  // the live connection, for the destructor to shut down
  std::atomic<bool> connected{false};
  bool firstConnection = true;
  bool attempted = false;       // the first connection attempt is over (subscribed or failed)
  std::set<std::string> known;  // interfaces reported present, for removal when devhost goes away

  void report(uint32_t type, const std::string& path) {
    DeviceInterfaceEvent e;
    e.type = type;
    e.interfaceClass = interfaceClass;
    e.path = path;
    onInterface(e);
  }

  // One connection: subscribe, reconcile with what was known, then deliver events until it ends.
  void session(UniqueFd fd) {
    devwire::Message m;
    m.type = devwire::Type::kSubscribe;
    m.code = power ? 2 : 1;
    if (!power) m.texts = {interfaceClass};
    if (!SendMessage(fd.Get(), devwire::Encode(m))) return;
    std::vector<uint8_t> bytes;
    bool truncated = false;
    if (!ReceiveMessage(fd.Get(), devwire::kMaxMessage, &bytes, nullptr, &truncated)) return;
    auto reply = devwire::Decode(bytes.data(), bytes.size());
    if (!reply || reply->type != devwire::Type::kSubscribeReply) return;
    if (!power) {
      std::set<std::string> present(reply->texts.begin(), reply->texts.end());
      for (auto it = known.begin(); it != known.end();) {
        if (!present.count(*it)) {
          report(kDeviceRemoveComplete, *it);
          it = known.erase(it);
        } else {
          ++it;
        }
      }
      // On the first connection the paths present are only remembered. After a reconnect each new
      // one is reported as an arrival, which balances the removals run() sent when the earlier
      // connection ended.
      for (const auto& p : present)
        if (known.insert(p).second && !firstConnection) report(kDeviceArrival, p);
    }
    firstConnection = false;
    connected = true;
    // Releases the waiting constructor only now, when the subscription stands and known is filled.
    markAttempted();
    for (;;) {
      if (!ReceiveMessage(fd.Get(), devwire::kMaxMessage, &bytes, nullptr, &truncated)) break;
      auto e = devwire::Decode(bytes.data(), bytes.size());
      if (truncated || !e) continue;
      if (e->type == devwire::Type::kPowerEvent && power) {
        PowerEvent p;
        p.type = e->code;
        onPower(p);
      } else if (e->type == devwire::Type::kInterfaceEvent && !power) {
        const std::string& path = e->texts[1];
        // The set filters repeats: an arrival already known or a removal of an unknown path
        // changes nothing and is not reported.
        if (e->code == kDeviceArrival && known.insert(path).second) report(kDeviceArrival, path);
        if (e->code == kDeviceRemoveComplete && known.erase(path)) report(kDeviceRemoveComplete, path);
      }
    }
    connected = false;
  }

  void markAttempted() {
    std::lock_guard<std::mutex> guard(lock);
    attempted = true;
    wake.notify_all();
  }

  void run() {
    for (;;) {
      {
        std::lock_guard<std::mutex> guard(lock);
        if (stopping) break;
      }
      UniqueFd fd = SeqpacketConnect(devwire::SocketPath());
      if (fd.Valid()) {
        {
          std::lock_guard<std::mutex> guard(lock);
          // The destructor may have run during the connect, when it had no socket to shut down.
          // Without this second check the worker could block in a receive that nobody ends.
          if (stopping) break;
          socket = fd.Get();
        }
        session(std::move(fd));
        {
          std::lock_guard<std::mutex> guard(lock);
          socket = -1;
          // Leaving here skips the removals below, so destroying the object does not look like
          // devices being unplugged.
          if (stopping) break;
        }
        // devhost went away: what it had reported is gone with it.
        for (const auto& p : known) report(kDeviceRemoveComplete, p);
        known.clear();
      } else {
        // Nothing was there at the start, so whatever a later connection finds is reported as an
        // arrival.
        firstConnection = false;
      }
      // Also covers a failed connect or subscription, which would otherwise hold the constructor
      // for its full ten seconds.
      markAttempted();
      std::unique_lock<std::mutex> guard(lock);
      // markAttempted() notifies the same condition, hence the test on stopping; the destructor
      // uses it to cut the delay short.
      wake.wait_for(guard, kRetryDelay, [&] { return stopping; });
    }
  }
};

DeviceNotification::DeviceNotification(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  Impl* raw = impl_.get();
  raw->worker = std::thread([raw] { raw->run(); });
  // Active when this returns, as a registration with the system is.
  std::unique_lock<std::mutex> guard(raw->lock);
  raw->wake.wait_for(guard, std::chrono::seconds(10), [raw] { return raw->attempted; });
}

std::unique_ptr<DeviceNotification> DeviceNotification::ForInterfaceClass(const std::string& interfaceClass,
                                                                          InterfaceCallback callback) {
  auto impl = std::make_unique<Impl>();
  impl->interfaceClass = lower(interfaceClass);
  impl->onInterface = std::move(callback);
  std::unique_ptr<DeviceNotification> n(new DeviceNotification(std::move(impl)));
  return n;
}

std::unique_ptr<DeviceNotification> DeviceNotification::ForPower(PowerCallback callback) {
  auto impl = std::make_unique<Impl>();
  impl->power = true;
  impl->onPower = std::move(callback);
  std::unique_ptr<DeviceNotification> n(new DeviceNotification(std::move(impl)));
  return n;
}

DeviceNotification::~DeviceNotification() {
  {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->stopping = true;
    // Wakes a worker blocked in ReceiveMessage(), which then returns false and lets session() end.
    if (impl_->socket >= 0) ::shutdown(impl_->socket, SHUT_RDWR);
  }
  impl_->wake.notify_all();
  // The worker uses a raw pointer to the Impl, so it must be finished before impl_ is freed.
  impl_->worker.join();
}

bool DeviceNotification::Connected() const {
  return impl_->connected;
}

}  // namespace platform
