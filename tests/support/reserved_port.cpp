/*
 * Binds a stream socket to port 0, so the system picks a free port, then reads the number back
 * with getsockname. The open descriptor is what holds the port: it lives until the destructor, and
 * a move hands it on. Failure doesn't throw but leaves port_ at 0.
 */
#include "orva_test/reserved_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace orva_test {
namespace {

// A socket of that family bound to port 0 of its wildcard address with address reuse; -1 when
// it cannot be had.
int boundWildcard(int family) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1, off = 0;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Large enough for either family; zeroed, so the port stays 0 in both branches.
  sockaddr_storage a{};
  socklen_t length = 0;
  if (family == AF_INET6) {
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    auto& v6 = reinterpret_cast<sockaddr_in6&>(a);
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_any;
    length = sizeof v6;
  } else {
    auto& v4 = reinterpret_cast<sockaddr_in&>(a);
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_ANY);
    length = sizeof v4;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), length) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

ReservedPort::ReservedPort() {
  fd_ = boundWildcard(AF_INET6);
  if (fd_ < 0) fd_ = boundWildcard(AF_INET);
  if (fd_ < 0) return;
  sockaddr_storage a{};
  socklen_t length = sizeof a;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0) return;
  // The family comes from the address itself, since either bind above may have been the one that
  // worked.
  port_ = ntohs(a.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(a).sin6_port
                                        : reinterpret_cast<sockaddr_in&>(a).sin_port);
}

ReservedPort::~ReservedPort() {
  if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1, so its destructor closes nothing and the descriptor is closed once.
ReservedPort::ReservedPort(ReservedPort&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(std::exchange(other.port_, 0)) {}

}  // namespace orva_test
