#pragma once
// The devhost daemon: the kernel stand-in with the USB driver, the simulated scanners, and the
// socket of the runtime folder through which the platform layer reaches device interfaces.
// One per runtime folder (a lock file keeps a second one out); tests may run it in-process.
#include <memory>
#include <string>

#include "devhost/host.h"
#include "devhost_daemon/scanners.h"
#include "platform/seqpacket.h"

namespace devhost_daemon {

struct ServerOptions {
  bool verbose = false;  // firmware commands to stderr (secret arguments masked)
  bool manualClock = false;
};

class Server {
 public:
  // Takes the runtime folder's lock and binds its socket; throws std::runtime_error when another
  // daemon serves the folder or the socket cannot be made.
  explicit Server(const ServerOptions& options = {});
  // Stops, releases every client's handles, unplugs every scanner.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Accepts clients on a thread of its own.
  void Start();
  // Blocks until Stop() or a "stop" control command.
  void WaitForStop();
  void Stop();
  // Serves one client over a socket connected already (in-process tests, without Start): returns
  // once the client has hung up and what it held is released.
  void Serve(platform::UniqueFd socket);

  devhost::Host& host();
  Scanners& scanners();
  // Clients connected, or hung up and not yet joined and destroyed (for tests that need the daemon
  // idle between runs).
  size_t Clients() const;
  // Open handles of all clients (for tests of client death).
  size_t OpenHandles() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace devhost_daemon
