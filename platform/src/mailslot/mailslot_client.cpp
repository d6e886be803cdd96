/*
 * Sends messages to a mailslot, through a Unix datagram socket for the local host "." and through
 * UDP for other hosts. Open() parses the path, picks the transport and connects the socket, so
 * Write() needs no address and treats both kinds nearly alike. The sockets are non-blocking, and
 * the waiting is done in Write() under a time limit.
 */
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/mailslot.h"
#include "platform/runtime_dir.h"

namespace platform {
namespace {

constexpr int kSendWaitMs = 5000;

void setError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

int openLocal(const std::string& name, std::string* error) {
  std::string path;
  try {
    path = RuntimeObjectPath("mailslot", name);
  } catch (const std::exception& e) {
    setError(error, e.what());
    return -1;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    setError(error, "mailslot path too long: " + path);
    return -1;
  }
  // The extra byte copies the terminating null, for which the size check above left room.
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    setError(error, std::strerror(errno));
    return -1;
  }
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // The message is built before close(), which could change errno.
    setError(error, "no mailslot " + name + ": " + std::strerror(errno));
    close(fd);
    return -1;
  }
  return fd;
}

int openRemote(const std::string& host, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  std::string port = std::to_string(MailslotUdpPort());
  int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    setError(error, "unknown host " + host + ": " + gai_strerror(rc));
    return -1;
  }
  int fd = -1;
  // Takes the first address that connects. For UDP this only fixes the peer and sends nothing, so
  // success does not show that a mailslot is listening.
  for (addrinfo* a = found; a; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
    close(fd);
    fd = -1;
  }
  freeaddrinfo(found);
  if (fd < 0) setError(error, "cannot reach host " + host);
  return fd;
}

}  // namespace

MailslotClient::~MailslotClient() {
  Close();
}

// The source is left with -1, so its destructor does not close the descriptor now held here.
MailslotClient::MailslotClient(MailslotClient&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), remote_(other.remote_) {}

MailslotClient& MailslotClient::operator=(MailslotClient&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    remote_ = other.remote_;
  }
  return *this;
}

// On failure the returned client has no descriptor and its Write() returns false; the reason is in
// error.
MailslotClient MailslotClient::Open(const std::string& path, std::string* error) {
  MailslotClient c;
  std::string host, name;
  if (!ParseMailslotPath(path, &host, &name)) {
    setError(error, "not a mailslot path: " + path);
    return c;
  }
  c.remote_ = host != ".";
  c.fd_ = c.remote_ ? openRemote(host, error) : openLocal(name, error);
  return c;
}

bool MailslotClient::Write(const void* data, size_t size) {
  // A null pointer is accepted with size 0, which sends an empty message.
  if (fd_ < 0 || (size > 0 && !data)) return false;
  // Fixed once before the loop, so retries share the 5000 ms: after 3200 ms of waiting, the next
  // poll() gets at most 1800.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSendWaitMs);
  for (;;) {
    ssize_t n = send(fd_, data, size, MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(size)) return true;
    if (n >= 0) return false;  // datagrams go whole; a partial count would be a broken socket
    if (errno == EINTR) continue;
    // A local mailslot that refuses is a failure instead, since this test needs remote_.
    if (errno == ECONNREFUSED && remote_)
      return true;  // nobody listening there: the message is gone, as sent
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // The reader's queue is full: wait for room, but never without limit.
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLOUT, 0};
    // Room, a timeout and a signal all lead back to send(); the deadline test above ends the loop.
    if (poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
  }
}

void MailslotClient::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

}  // namespace platform
