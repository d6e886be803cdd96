// The user behind a loopback TCP connection, by both ways of finding it: connections of this
// process over IPv4, from a dual-stack client and over IPv6, one of another user (a child that
// became nobody), and one that is gone.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "layout_server/PeerUser.h"

namespace {

constexpr uid_t kNobody = 65534;

// Socket addresses of either family.
union Address {
  sockaddr any;
  sockaddr_in v4;
  sockaddr_in6 v6;
};

Address loopback(int family) {
  Address a{};
  a.any.sa_family = sa_family_t(family);
  if (family == AF_INET)
    a.v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  else
    a.v6.sin6_addr = in6addr_loopback;
  return a;
}

// As root the test moves into a network of its own, so the kernel's tables it reads hold its own
// sockets only; loopback comes up there with both its addresses.
void enterOwnNetwork() {
  if (::geteuid() != 0 || ::unshare(CLONE_NEWNET) != 0) return;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq lo{};
  std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
  if (::ioctl(fd, SIOCGIFFLAGS, &lo) == 0) {
    lo.ifr_flags = short(lo.ifr_flags | IFF_UP);
    ::ioctl(fd, SIOCSIFFLAGS, &lo);
  }
  ::close(fd);
}

class Loopback : public ::testing::Test {
 protected:
  void SetUp() override {
    enterOwnNetwork();
    listen(AF_INET);
  }
  void TearDown() override {
    if (accepted_ >= 0) ::close(accepted_);
    ::close(listener_);
  }
  void listen(int family) {
    if (listener_ >= 0) ::close(listener_);
    listener_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    server_ = loopback(family);
    ASSERT_EQ(::bind(listener_, &server_.any, sizeof server_), 0);
    ASSERT_EQ(::listen(listener_, 4), 0);
    socklen_t n = sizeof server_;
    ::getsockname(listener_, &server_.any, &n);
  }
  // A client of the given family; an IPv6 client of the IPv4 server uses the mapped address.
  int connectClient(int family = AF_INET) const {
    Address to = server_;
    if (family == AF_INET6 && server_.any.sa_family == AF_INET) {
      to = Address{};
      to.v6.sin6_family = AF_INET6;
      to.v6.sin6_port = server_.v4.sin_port;
      ::inet_pton(AF_INET6, "::ffff:127.0.0.1", &to.v6.sin6_addr);
    }
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return ::connect(fd, &to.any, sizeof to) == 0 ? fd : -1;
  }
  // Accepts the next client; peer_ and local_ are its two ends as the server sees them.
  void accept() {
    accepted_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted_, 0);
    socklen_t n = sizeof peer_;
    ::getpeername(accepted_, &peer_.any, &n);
    n = sizeof local_;
    ::getsockname(accepted_, &local_.any, &n);
  }
  void expectUser(std::optional<uid_t> uid, const char* kind = "") const {
    EXPECT_EQ(peerUserFromSocketDiagnostics(&peer_.any, &local_.any), uid) << kind;
    EXPECT_EQ(peerUserFromSocketTable(&peer_.any, &local_.any), uid) << kind;
    EXPECT_EQ(localPeerUser(&peer_.any, &local_.any), uid) << kind;
  }

  int listener_ = -1;
  int accepted_ = -1;
  Address server_{};
  Address peer_{};
  Address local_{};
};

// A dual-stack client of the IPv4 server is kept in the kernel's IPv6 tables with mapped
// addresses, though the server sees IPv4 ends.
TEST_F(Loopback, OwnConnectionsOfEveryKindAreOwnUser) {
  const struct {
    const char* kind;
    int server, client;
  } kinds[] = {
      {"ipv4", AF_INET, AF_INET},
      {"dual-stack client", AF_INET, AF_INET6},
      {"ipv6", AF_INET6, AF_INET6},
  };
  for (const auto& k : kinds) {
    listen(k.server);
    const int client = connectClient(k.client);
    ASSERT_GE(client, 0) << k.kind;
    accept();
    expectUser(::geteuid(), k.kind);
    ::close(client);
    ::close(accepted_);
    accepted_ = -1;
  }
}

TEST_F(Loopback, AnotherUsersConnection) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  int hold[2];
  ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(hold[1]);
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    const int fd = connectClient();
    char c;
    while (fd >= 0 && ::read(hold[0], &c, 1) > 0) {
    }
    ::_exit(fd >= 0 ? 0 : 3);
  }
  ::close(hold[0]);
  accept();
  expectUser(kNobody);
  ::close(hold[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(Loopback, EndedConnectionHasNoUser) {
  const int client = connectClient();
  ASSERT_GE(client, 0);
  accept();
  ::close(client);
  ::close(accepted_);
  accepted_ = -1;
  peer_.v4.sin_port = htons(1);  // no socket has these ends
  expectUser(std::nullopt);
}

}  // namespace
