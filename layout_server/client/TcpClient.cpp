/*
 * Keeps one TCP socket and reads replies from it with time limits. All reading goes through
 * receive, which waits with poll and takes one chunk; read, readRenderReply, closedByPeer and
 * silent differ in how they repeat it and judge its result. Once receive has seen the connection
 * end, closed_ makes it answer -1 until connect starts anew.
 */
#include "TcpClient.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "RequestWriter.h"

namespace plavex_client {

TcpClient::~TcpClient() {
  close();
}

namespace {

// A numeric IPv4 or IPv6 address (a mapped IPv4 one makes an IPv6 address) with a port; a
// link-local IPv6 address names its interface after a '%'.
struct SocketAddress {
  sockaddr_storage storage{};
  // Stays 0 until an address was parsed, which is how parse tells success.
  socklen_t size = 0;

  bool parse(const std::string& text, uint16_t port) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    const size_t percent = text.find('%');
    const std::string address = text.substr(0, percent);
    // Text with a '%' is tried as IPv6 only.
    if (percent == std::string::npos && ::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
      v4->sin_family = AF_INET;
      v4->sin_port = htons(port);
      size = sizeof *v4;
    } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
      v6->sin6_family = AF_INET6;
      v6->sin6_port = htons(port);
      if (percent != std::string::npos) {
        v6->sin6_scope_id = ::if_nametoindex(text.c_str() + percent + 1);
        // Index 0 means that no interface has that name.
        if (v6->sin6_scope_id == 0) return false;
      }
      size = sizeof *v6;
    }
    return size != 0;
  }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

}  // namespace

bool TcpClient::connect(const std::string& address, uint16_t port, const std::string& from) {
  close();
  closed_ = false;
  SocketAddress peer, own;
  // Port 0 lets the system choose the local port.
  if (!peer.parse(address, port) || (!from.empty() && !own.parse(from, 0))) return false;
  fd_ = ::socket(peer.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  // Without this a small request could wait for the acknowledgement of earlier data.
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if ((!from.empty() && ::bind(fd_, own.get(), own.size) != 0) ||
      ::connect(fd_, peer.get(), peer.size) != 0) {
    close();
    return false;
  }
  return true;
}

void TcpClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void TcpClient::reset() {
  // Lingering for zero seconds makes close drop unsent data and send a reset.
  const linger now{1, 0};
  if (fd_ >= 0) ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  close();
}

bool TcpClient::send(const std::string& bytes) {
  if (fd_ < 0) return false;
  // MSG_NOSIGNAL turns a vanished peer into a failed call instead of a SIGPIPE. A partial write
  // counts as failure too, though some bytes have gone out.
  const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  return n == static_cast<ssize_t>(bytes.size());
}

int TcpClient::receive(std::string& into, size_t limit, int waitMs) {
  if (fd_ < 0 || closed_) return -1;
  pollfd p{fd_, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, waitMs);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return ready < 0 ? -1 : 0;
  // The buffer's size caps the chunk, so bytes beyond the limit stay in the socket for the next
  // read.
  std::vector<char> buffer(limit > 0 && limit < 65536 ? limit : 65536);
  const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
  if (n <= 0) {
    closed_ = true;
    return -1;
  }
  into.append(buffer.data(), static_cast<size_t>(n));
  return static_cast<int>(n);
}

std::string TcpClient::read(size_t expected, int waitMs, int quietMs) {
  std::string data;
  if (receive(data, expected, waitMs) <= 0) return data;
  while (expected == 0 || data.size() < expected) {
    // waitMs applies to each chunk and not to the whole reply, so a slow reply may take longer in
    // total.
    const int wait = expected == 0 ? quietMs : waitMs;
    if (receive(data, expected == 0 ? 0 : expected - data.size(), wait) <= 0) break;
  }
  return data;
}

std::string TcpClient::readRenderReply(int32_t width, int32_t height, int waitMs) {
  std::string data;
  // The first byte alone decides how to go on: for a 2 by 2 image '0' means 12 more bytes, 13 in
  // all, while other replies have no known length and are read until 100 ms pass in silence.
  if (receive(data, 1, waitMs) <= 0) return data;
  if (data[0] == '0') {
    const size_t expected = renderReplySize(width, height);
    while (data.size() < expected)
      if (receive(data, expected - data.size(), waitMs) <= 0) break;
    return data;
  }
  return data + read(0, 100, 100);
}

bool TcpClient::closedByPeer(int waitMs) {
  std::string ignored;
  for (;;) {
    const int r = receive(ignored, 0, waitMs);
    // A failed poll or a missing socket also gives -1, so closed_ tells whether the connection
    // really ended.
    if (r < 0) return closed_;
    if (r == 0) return false;
  }
}

bool TcpClient::silent(int waitMs) {
  std::string data;
  // Data that did arrive is consumed and lost to later reads; an ended connection is not silence.
  return receive(data, 0, waitMs) == 0;
}

}  // namespace plavex_client
