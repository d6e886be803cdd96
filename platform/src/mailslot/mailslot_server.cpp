/*
 * Receives mailslot messages on a Unix datagram socket and, if asked, on a UDP socket as well.
 * Create() takes a lock file that makes the name exclusive, then binds the sockets; Read() waits
 * on both and returns one whole message. Close() removes the files in the reverse order, but only
 * in the process that created them. The stored process id tells a forked copy from the owner.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/mailslot.h"
#include "platform/runtime_dir.h"
#include "platform/sync_result.h"
#include "runtime/owner_lock.h"
#include "sync/lock_file.h"

namespace platform {
namespace {

void setError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// Resetting to -1 makes a repeated close harmless, which lets Create() and Close() overlap.
void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

MailslotServer::~MailslotServer() {
  Close();
}

// The process id moves along with the descriptors; without it the new object would not count as
// the owner and Close() would leave the files behind.
MailslotServer::MailslotServer(MailslotServer&& other) noexcept
    : unixFd_(std::exchange(other.unixFd_, -1)),
      udpFd_(std::exchange(other.udpFd_, -1)),
      lockFd_(std::exchange(other.lockFd_, -1)),
      udpPort_(std::exchange(other.udpPort_, -1)),
      ownerPid_(std::exchange(other.ownerPid_, -1)),
      name_(std::move(other.name_)),
      socketPath_(std::move(other.socketPath_)) {}

MailslotServer& MailslotServer::operator=(MailslotServer&& other) noexcept {
  if (this != &other) {
    Close();
    unixFd_ = std::exchange(other.unixFd_, -1);
    udpFd_ = std::exchange(other.udpFd_, -1);
    lockFd_ = std::exchange(other.lockFd_, -1);
    udpPort_ = std::exchange(other.udpPort_, -1);
    ownerPid_ = std::exchange(other.ownerPid_, -1);
    name_ = std::move(other.name_);
    socketPath_ = std::move(other.socketPath_);
  }
  return *this;
}

MailslotServer MailslotServer::Create(const std::string& name, std::string* error, int udpPort,
                                      const std::string& udpBindAddress) {
  MailslotServer s;
  if (name.empty() || name.find('\\') != std::string::npos) {
    setError(error, "bad mailslot name: " + name);
    return s;
  }
  std::string path;
  try {
    path = RuntimeObjectPath("mailslot", name);
  } catch (const std::exception& e) {
    setError(error, e.what());
    return s;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    setError(error, "mailslot path too long: " + path);
    return s;
  }
  // One live server per name: the lock file says who it is; a socket file without a live lock
  // holder is left over from a server that died and is replaced.
  SweepStaleOwnerLocks(path.substr(0, path.rfind('/')));
  s.lockFd_ = TakeOwnerLock(path + ".lock");
  if (s.lockFd_ < 0) {
    setError(error, "mailslot " + name + " already exists");
    return s;
  }
  sync::DropInForkedChild(s.lockFd_);
  s.ownerPid_ = static_cast<int>(getpid());
  // Set before the first step that can fail, because Close() needs the path and the process id to
  // release the lock.
  s.socketPath_ = path;
  // Must follow the lock: taken earlier, this could delete the socket of a live server.
  unlink(path.c_str());
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  s.unixFd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s.unixFd_ < 0 || bind(s.unixFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    setError(error, "cannot create mailslot " + name + ": " + std::strerror(errno));
    // Closed first so that Close() skips its unlink(), as this object has bound no socket file.
    closeFd(s.unixFd_);
    s.Close();
    return s;
  }
  s.name_ = name;
  // A negative port means no UDP at all; 0 lets the system choose one.
  if (udpPort >= 0) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(static_cast<uint16_t>(udpPort));
    in.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!udpBindAddress.empty() && inet_pton(AF_INET, udpBindAddress.c_str(), &in.sin_addr) != 1) {
      setError(error, "bad bind address " + udpBindAddress);
      s.Close();
      return s;
    }
    s.udpFd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    socklen_t len = sizeof in;
    // The range test stands before bind() because the cast above wraps: 70000 would become port
    // 4464.
    if (udpPort > 65535 || s.udpFd_ < 0 || bind(s.udpFd_, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0 ||
        getsockname(s.udpFd_, reinterpret_cast<sockaddr*>(&in), &len) != 0) {
      setError(error, "cannot bind UDP port " + std::to_string(udpPort) + ": " + std::strerror(errno));
      s.Close();
      return s;
    }
    // Read back from the socket, so a port chosen by the system is the one stored.
    s.udpPort_ = ntohs(in.sin_port);
  }
  return s;
}

bool MailslotServer::Read(std::vector<uint8_t>* message, int32_t timeoutMs) {
  if (unixFd_ < 0 || !message) return false;
  // Set once, so interrupted or empty rounds do not extend the wait. A negative timeout other than
  // kInfinite polls once without waiting.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    pollfd fds[2] = {{unixFd_, POLLIN, 0}, {udpFd_, POLLIN, 0}};
    int count = udpFd_ >= 0 ? 2 : 1;
    int wait = -1;
    if (timeoutMs != kInfinite) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    int rc = poll(fds, static_cast<nfds_t>(count), wait);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (rc == 0) return false;
    // The local socket comes first, so it is served before UDP when both have a message.
    for (int i = 0; i < count; ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      // The size first, so a message of any length is taken whole.
      ssize_t size = recv(fds[i].fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
      if (size < 0) {
        // The message may be gone again by now, taken by another reader; the loop then looks at
        // the next socket or polls anew.
        if (errno == EAGAIN || errno == EINTR) continue;
        return false;
      }
      // One byte more than needed keeps the buffer non-empty for a message of length 0, which is
      // returned as an empty vector with true.
      message->resize(static_cast<size_t>(size) + 1);
      ssize_t n = recv(fds[i].fd, message->data(), message->size(), MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        return false;
      }
      message->resize(static_cast<size_t>(n));
      return true;
    }
  }
}

void MailslotServer::Close() {
  // A forked child's copy leaves the parent's mailslot in place.
  if (unixFd_ >= 0 && !socketPath_.empty() && ownerPid_ == static_cast<int>(getpid()))
    unlink(socketPath_.c_str());
  closeFd(unixFd_);
  closeFd(udpFd_);
  // Runs while the number still belongs to the lock file; once closed, the system may hand it to
  // something else.
  if (lockFd_ >= 0) sync::ForgetForFork(lockFd_);
  // The lock goes last, so a new server never meets our socket file.
  if (lockFd_ >= 0 && !socketPath_.empty() && ownerPid_ == static_cast<int>(getpid())) {
    ReleaseOwnerLock(lockFd_, socketPath_ + ".lock");
    // Leaves nothing for closeFd() below, which is there for the forked child: it drops its
    // descriptor without releasing the lock.
    lockFd_ = -1;
  }
  closeFd(lockFd_);
  udpPort_ = -1;
  socketPath_.clear();
}

}  // namespace platform
