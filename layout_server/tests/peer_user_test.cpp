// The user behind a loopback TCP connection, by both ways of finding it: a connection of this
// process, one of another user (a child that became nobody), and one that is gone.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "layout_server/PeerUser.h"

namespace {

constexpr uid_t kNobody = 65534;

class Loopback : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener_, 4), 0);
    socklen_t n = sizeof server_;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&server_), &n);
  }
  void TearDown() override {
    if (accepted_ >= 0) ::close(accepted_);
    ::close(listener_);
  }
  int connectClient() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&server_), sizeof server_) == 0 ? fd : -1;
  }
  // Accepts the next client; peer_ and local_ are its two ends as the server sees them.
  void accept() {
    accepted_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted_, 0);
    socklen_t n = sizeof peer_;
    ::getpeername(accepted_, reinterpret_cast<sockaddr*>(&peer_), &n);
    n = sizeof local_;
    ::getsockname(accepted_, reinterpret_cast<sockaddr*>(&local_), &n);
  }
  void expectUser(std::optional<uid_t> uid) const {
    EXPECT_EQ(peerUserFromSocketDiagnostics(peer_, local_), uid);
    EXPECT_EQ(peerUserFromSocketTable(peer_, local_), uid);
    EXPECT_EQ(localPeerUser(peer_, local_), uid);
  }

  int listener_ = -1;
  int accepted_ = -1;
  sockaddr_in server_{};
  sockaddr_in peer_{};
  sockaddr_in local_{};
};

TEST_F(Loopback, OwnConnectionIsOwnUser) {
  const int client = connectClient();
  ASSERT_GE(client, 0);
  accept();
  expectUser(::geteuid());
  ::close(client);
}

// A client whose socket is dual-stack reaches the IPv4 server through the mapped address; the
// kernel keeps that socket in its IPv6 tables.
TEST_F(Loopback, DualStackClientIsOwnUser) {
  const int client = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 to{};
  to.sin6_family = AF_INET6;
  to.sin6_port = server_.sin_port;
  ASSERT_EQ(::inet_pton(AF_INET6, "::ffff:127.0.0.1", &to.sin6_addr), 1);
  ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
  accept();
  expectUser(::geteuid());
  ::close(client);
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
  peer_.sin_port = htons(1);  // no socket has these ends
  expectUser(std::nullopt);
}

}  // namespace
