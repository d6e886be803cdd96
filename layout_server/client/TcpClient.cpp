#include "TcpClient.h"

#include <arpa/inet.h>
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

bool TcpClient::connect(const std::string& address, uint16_t port) {
  close();
  closed_ = false;
  // An IPv6 address (a mapped IPv4 one too) makes an IPv6 socket.
  sockaddr_in peer{};
  sockaddr_in6 peer6{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer6.sin6_family = AF_INET6;
  peer6.sin6_port = htons(port);
  const bool v4 = ::inet_pton(AF_INET, address.c_str(), &peer.sin_addr) == 1;
  if (!v4 && ::inet_pton(AF_INET6, address.c_str(), &peer6.sin6_addr) != 1) return false;
  fd_ = ::socket(v4 ? AF_INET : AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const int connected = v4 ? ::connect(fd_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer)
                           : ::connect(fd_, reinterpret_cast<const sockaddr*>(&peer6), sizeof peer6);
  if (connected != 0) {
    close();
    return false;
  }
  return true;
}

void TcpClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool TcpClient::send(const std::string& bytes) {
  if (fd_ < 0) return false;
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
    const int wait = expected == 0 ? quietMs : waitMs;
    if (receive(data, expected == 0 ? 0 : expected - data.size(), wait) <= 0) break;
  }
  return data;
}

std::string TcpClient::readRenderReply(int32_t width, int32_t height, int waitMs) {
  std::string data;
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
    if (r < 0) return closed_;
    if (r == 0) return false;
  }
}

bool TcpClient::silent(int waitMs) {
  std::string data;
  return receive(data, 0, waitMs) == 0;
}

}  // namespace plavex_client
