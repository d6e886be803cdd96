// The command line of the server and the second-instance probe.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "layout_server/CommandLine.h"
#include "orva_test/reserved_port.h"

namespace {

struct Argv {
  explicit Argv(std::vector<std::string> words) : words_(std::move(words)) {
    for (auto& w : words_) ptrs_.push_back(w.data());
    ptrs_.push_back(nullptr);
  }
  int argc() const { return int(words_.size()); }
  char** argv() { return ptrs_.data(); }
  std::vector<std::string> words_;
  std::vector<char*> ptrs_;
};

TEST(CommandLine, PortTable) {
  const struct {
    std::vector<std::string> args;
    uint16_t port;
  } cases[] = {
      {{}, 9191},
      {{"-p", "1024"}, 1024},
      {{"-p", "65535"}, 65535},
      {{"-p", "1023"}, 0},
      {{"-p", "65536"}, 0},
      {{"-p", "-5000"}, 0},
      {{"-p"}, 0},
      {{"-port", "5000"}, 5000},
      {{"-p", "5000abc"}, 5000},
      {{"-p", "+5000"}, 5000},
      {{"-p", " 5000"}, 5000},
      {{"-p", "abc", "-p", "5000"}, 0},
      {{"-p", "99999999999"}, 0},
      {{"x", "-p", "5000", "y"}, 5000},
      {{"-p", "5000", "-p", "abc"}, 5000},
      {{"unrelated"}, 0},
      {{"-b", "0.0.0.0", "-p", "6000"}, 6000},
      // The other options alone keep the default port; each needs its value.
      {{"-b", "0.0.0.0"}, 9191},
      {{"-t", "/srv/layouts", "-b", "10.0.0.1"}, 9191},
      {{"-b", "0.0.0.0", "unrelated"}, 9191},
      {{"-b"}, 0},
      {{"-b", "0.0.0.0", "-t"}, 0},
      {{"-t", "/srv/layouts", "-p", "6001"}, 6001},
      {{"-c", "4"}, 9191},
      {{"-c"}, 0},
      // A valid port does not cover for an option without its value or an unknown one.
      {{"-p", "5000", "-t"}, 0},
      {{"-p", "5000", "-b"}, 0},
      {{"-p", "5000", "-c"}, 0},
      {{"-p", "5000", "-x"}, 0},
      {{"-p", "5000", "-p"}, 0},
      {{"-t", "-p", "5000"}, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words{"Plavex"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    Argv a(words);
    std::string shown;
    for (const auto& w : c.args) shown += w + " ";
    EXPECT_EQ(parseCommandLine(a.argc(), a.argv()), c.port) << shown;
  }
}

TEST(CommandLine, BindAddressDefaultsToLoopback) {
  Argv plain({"Plavex", "-p", "5000"});
  EXPECT_EQ(parseBindAddress(plain.argc(), plain.argv()), "127.0.0.1");
  EXPECT_EQ(parseTemplateFolder(plain.argc(), plain.argv()), "");
  Argv wide({"Plavex", "-b", "0.0.0.0", "-t", "/srv/layouts", "-p", "5000"});
  EXPECT_EQ(parseBindAddress(wide.argc(), wide.argv()), "0.0.0.0");
  EXPECT_EQ(parseTemplateFolder(wide.argc(), wide.argv()), "/srv/layouts");
}

// What is refused, and why, in one line; the address and the client count are checked before
// anything listens.
TEST(CommandLine, ReasonTable) {
  const struct {
    std::vector<std::string> args;
    std::string reason;  // empty: valid
    int maxClients;
  } cases[] = {
      {{}, "", 16},
      {{"-b", "0.0.0.0"}, "", 16},
      {{"-b", "::1"}, "", 16},
      {{"-b", "::"}, "", 16},
      {{"-b", "::ffff:127.0.0.1"}, "", 16},
      {{"-b", "localhost"}, "-b localhost: not a numeric IPv4 or IPv6 address", 16},
      {{"-b", "127.0.0.256"}, "-b 127.0.0.256: not a numeric IPv4 or IPv6 address", 16},
      {{"-b", "[::1]"}, "-b [::1]: not a numeric IPv4 or IPv6 address", 16},
      {{"-c", "1"}, "", 1},
      {{"-c", "1024"}, "", 1024},
      {{"-c", "0"}, "-c 0: not a number from 1 to 1024", 0},
      {{"-c", "1025"}, "-c 1025: not a number from 1 to 1024", 0},
      {{"-c", "-3"}, "-c -3: not a number from 1 to 1024", 0},
      {{"-c", "many"}, "-c many: not a number from 1 to 1024", 0},
      {{"-p", "1023"}, "-p 1023: not a number from 1024 to 65535", 16},
      {{"-port"}, "-port needs a number from 1024 to 65535", 16},
      {{"-b"}, "-b needs a value", 16},
      {{"unrelated"}, "no option given", 16},
      {{"-p", "5000", "-t"}, "-t needs a value", 16},
      {{"-p", "5000", "-b"}, "-b needs a value", 16},
      {{"-p", "5000", "-c"}, "-c needs a value", 0},
      {{"-p", "5000", "-x"}, "-x: unknown option", 16},
      {{"-x", "-p", "5000"}, "-x: unknown option", 16},
      {{"-p", "5000", "-"}, "-: unknown option", 16},
      {{"-p", "5000", "--t", "/srv"}, "--t: unknown option", 16},
      {{"-p", "5000", "-p"}, "-p needs a number from 1024 to 65535", 16},
      // An option where a value belongs is taken for a forgotten value.
      {{"-t", "-b", "0.0.0.0", "-p", "5000"}, "-t needs a value", 16},
      {{"-c", "-p", "5000"}, "-c needs a value", 0},
      {{"-p", "-b", "0.0.0.0"}, "-p needs a number from 1024 to 65535", 16},
      // Arguments that are no options stay ignored; a value may begin with "-".
      {{"-p", "5000", "unrelated"}, "", 16},
      {{"-p", "5000", "-p", "abc"}, "", 16},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words{"Plavex"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    Argv a(words);
    std::string shown;
    for (const auto& w : c.args) shown += w + " ";
    EXPECT_EQ(commandLineError(a.argc(), a.argv()), c.reason) << shown;
    EXPECT_EQ(parseMaxClients(a.argc(), a.argv()), c.maxClients) << shown;
  }
}

TEST(CommandLine, UsageListsArgumentsAndOptions) {
  Argv a({"/opt/Plavex", "-p", "12"});
  EXPECT_EQ(usageText(a.argc(), a.argv()),
            "/opt/Plavex -p 12 \nOptions:\n  -p <number> ... start listening on port <number> (valid: "
            "1024...65535, default: 9191)\n  -b <address> ... listen on <address>, a numeric IPv4 or IPv6 "
            "address such as 0.0.0.0 or ::1 (default: 127.0.0.1)\n  -c <number> ... serve at most <number> "
            "clients at once, closing further connections (valid: 1...1024, default: 16)\n  -t <folder> "
            "... serve local templates only from under <folder>");
}

TEST(CommandLine, ServerListeningProbe) {
  EXPECT_FALSE(isServerListening(0));
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  const uint16_t port = ntohs(address.sin_port);
  EXPECT_FALSE(isServerListening(port));  // bound, not listening
  ASSERT_EQ(::listen(fd, 1), 0);
  EXPECT_TRUE(isServerListening(port));
  ::close(fd);
}

// A listening socket on one loopback address: the probe for each bind address finds it exactly
// where a server bound there would collide with it, and an address this host does not have is
// answered at once. A server whose queue is full (it accepts nothing) lets a connect wait for
// minutes: the probe gives up on it, and binding the port is left to tell.

// Connections that fill the queue of a listener of backlog 0 until one is no longer taken.
std::vector<int> fillQueue(const sockaddr_storage& address, socklen_t length) {
  std::vector<int> clients;
  for (int i = 0; i < 16; ++i) {
    const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    clients.push_back(fd);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
    pollfd done{fd, POLLOUT, 0};
    if (::poll(&done, 1, 500) != 1) break;
  }
  return clients;
}

TEST(CommandLine, ServerListeningProbeFollowsTheBindAddress) {
  const struct {
    int family;
    const char* listening;
    std::vector<std::pair<std::string, bool>> probes;
    bool full = false;
  } cases[] = {
      {AF_INET,
       "127.0.0.1",
       {{"127.0.0.1", true}, {"0.0.0.0", true}, {"::ffff:127.0.0.1", true}, {"::1", false}, {"::", false}}},
      {AF_INET6, "::1", {{"::1", true}, {"::", true}, {"127.0.0.1", false}, {"0.0.0.0", false}}},
      {AF_INET, "127.0.0.1", {{"192.0.2.1", false}, {"2001:db8::1", false}, {"localhost", false}}},
      {AF_INET, "127.0.0.1", {{"127.0.0.1", false}, {"0.0.0.0", false}}, true},
      {AF_INET6, "::1", {{"::1", false}}, true},
  };
  for (const auto& c : cases) {
    // The port is the test's on every address, so nothing else listens at it where it probes.
    const orva_test::ReservedPort held;
    const uint16_t port = held.port();
    ASSERT_NE(port, 0);
    const int fd = ::socket(c.family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (c.family == AF_INET) {
      auto& a = reinterpret_cast<sockaddr_in&>(address);
      a.sin_family = AF_INET;
      a.sin_port = htons(port);
      ::inet_pton(AF_INET, c.listening, &a.sin_addr);
      length = sizeof a;
    } else {
      auto& a = reinterpret_cast<sockaddr_in6&>(address);
      a.sin6_family = AF_INET6;
      a.sin6_port = htons(port);
      ::inet_pton(AF_INET6, c.listening, &a.sin6_addr);
      length = sizeof a;
    }
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0) << c.listening;
    ASSERT_EQ(::listen(fd, c.full ? 0 : 8), 0);
    const std::vector<int> queued = c.full ? fillQueue(address, length) : std::vector<int>{};
    for (const auto& [bind, found] : c.probes) {
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(isServerListening(port, bind), found) << "listening on " << c.listening << ", -b " << bind;
      const auto tookMs =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
              .count();
      EXPECT_LT(tookMs, 10000) << bind;
    }
    for (int q : queued) ::close(q);
    ::close(fd);
  }
}

}  // namespace
