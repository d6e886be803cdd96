#pragma once
// One client connection of the daemon: its handles, shared buffers, outstanding requests and
// subscriptions. A reader thread serves its messages in order. Replies, completions and events go
// out at once when nothing is queued ahead of them and the client's queue takes them; a writer
// thread sends the rest, so that devhost threads never block on a slow client.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "devhost/host.h"
#include "platform/devhost_wire.h"
#include "platform/seqpacket.h"

namespace devhost_daemon {

class ServerCore;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(ServerCore& server, platform::UniqueFd socket);
  ~Connection();

  void Start();
  // Ends the connection from the daemon's side (shutdown); the reader then cleans up.
  void Shutdown();
  // Any thread may join, and more than one at once.
  void Join();
  bool Finished() const { return finished_; }

  // Sent now, or queued for the writer thread; never waits for the client.
  void Post(const platform::devwire::Message& message);

  // Subscriptions, as the event fan-out reads them (under the server's event lock).
  bool wantsPower = false;
  std::string interfaceClass;  // non-empty: interface events of this class
  size_t OpenHandles() const;

 private:
  struct SharedBuffer {
    uint8_t* map = nullptr;
    size_t size = 0;
    bool busy = false;
  };
  struct Request {
    uint64_t id = 0;
    devhost::HandleId handle = 0;
    devhost::RequestId hostRequest = 0;
    std::vector<uint8_t> inlineOutput;
    uint32_t buffer = 0;
    bool completed = false;
  };

  void readLoop();
  void writeLoop();
  void serve(const platform::devwire::Message& m, platform::UniqueFd passed);
  void ioctl(const platform::devwire::Message& m);
  void completed(const std::shared_ptr<Request>& r, devhost::NtStatus status, uint64_t information,
                 bool inDispatch);
  void releaseEverything();

  ServerCore& server_;
  platform::UniqueFd socket_;
  uint32_t peerUid_ = UINT32_MAX;
  std::mutex joinLock_;
  std::thread reader_, writer_;
  std::atomic<bool> finished_{false};

  std::mutex outLock_;
  std::condition_variable outWake_;
  std::deque<std::vector<uint8_t>> outQueue_;
  bool outClosed_ = false;
  bool writing_ = false;  // the writer thread is sending a message it took off the queue

  mutable std::mutex lock_;
  std::set<devhost::HandleId> handles_;
  std::map<uint32_t, SharedBuffer> buffers_;
  std::map<uint64_t, std::shared_ptr<Request>> requests_;
};

// What connections need of the server.
class ServerCore {
 public:
  virtual ~ServerCore() = default;
  virtual devhost::Host& Host() = 0;
  // Runs a control command; may ask the daemon to stop.
  virtual platform::devwire::Message Control(const std::vector<std::string>& words) = 0;
  // Registers the subscription and posts its reply with the interfaces present, atomically with
  // the event fan-out, so that no event falls between the two.
  virtual void Subscribe(const std::shared_ptr<Connection>& c, bool power, const std::string& interfaceClass,
                         uint64_t id) = 0;
  // A connection has released what its client held; its threads are ending and may be joined.
  virtual void Ended() = 0;
};

}  // namespace devhost_daemon
