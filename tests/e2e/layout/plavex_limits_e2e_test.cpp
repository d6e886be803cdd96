// Plavex's places against clients that hold them: a reader that drains a reply slowly, idle
// connections, many connections from one host or one user and the idle clients that make room,
// a descriptor limit, and a flood of connections refused while a template's script holds the
// window thread.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RequestWriter.h"
#include "TcpClient.h"
#include "orva_test/env.h"
#include "orva_test/reserved_port.h"
#include "plavex_fixture.h"

using namespace plavex_client;
using namespace plavex_e2e;

namespace {

using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point start) {
  return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The renderer count of the newest "start_accept(): N renderers" line, -1 without one.
int newestRendererCount(const std::string& log) {
  const std::string line = "Plavex::start_accept(): ";
  const size_t at = log.rfind(line);
  return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + line.size());
}

// The largest render and the time the server gives its reply: 30 s and a second per MiB begun.
constexpr int kLargestWidth = 4096, kLargestHeight = 3072;
constexpr long kLargestReplyDeadlineMs = 30000 + 37 * 1000;
// What a loaded machine may add to a deadline the server keeps.
constexpr long kLoadedMachineSlackMs = 60000;

// A client that takes its replies at a steady 128 KB/s through a small receive buffer: every
// write of the server makes progress, but the largest reply would take five minutes.
class SlowReader {
 public:
  static constexpr int kReceiveBuffer = 32 * 1024;
  static constexpr size_t kStepBytes = 16 * 1024;
  static constexpr int kStepMs = 125;

  ~SlowReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool connect(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before the connection is made, so the window stays this small.
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
  }
  // Sends a request; what comes from now on is its reply.
  bool send(const std::string& request) {
    replyBytes_ = 0;
    return ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
  }
  // One step of the pace; false once the server ended the connection.
  bool step() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 1000) == 1) {
      char buffer[kStepBytes];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      if (replyBytes_ == 0) replyFirst_ = buffer[0], replyAt_ = Clock::now();
      replyBytes_ += size_t(n);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
    return true;
  }
  // Steps until the reply begins, at most waitMs.
  bool replyBegins(long waitMs) {
    const auto start = Clock::now();
    while (replyBytes_ == 0 && msSince(start) < waitMs)
      if (!step()) return false;
    return replyBytes_ > 0;
  }
  size_t replyBytes() const { return replyBytes_; }
  char replyFirst() const { return replyFirst_; }
  Clock::time_point replyAt() const { return replyAt_; }

 private:
  int fd_ = -1;
  size_t replyBytes_ = 0;
  char replyFirst_ = 0;
  Clock::time_point replyAt_;
};

// A whole reply has a deadline: a reader that drains it steadily but slowly loses the connection
// and its reply once the deadline passed, with the tray warning, while another client is served.
TEST(PlavexLimits, SlowReaderLosesItsReplyAtItsDeadline) {
  OwnServer own({});
  ASSERT_TRUE(own.ready()) << own.server->log();
  const std::string url =
      writeTemplate("plain.html", "<html><body style='background:#204060'></body></html>");
  const size_t largest = renderReplySize(kLargestWidth, kLargestHeight);
  SlowReader slow;
  ASSERT_TRUE(slow.connect(own.port));
  ASSERT_TRUE(slow.send(loadTemplateRequest(url, {}, 20000)));
  ASSERT_TRUE(slow.replyBegins(60000));
  ASSERT_EQ(slow.replyFirst(), '0');
  TcpClient other;
  own.connect(other);
  ASSERT_TRUE(slow.send(renderRequest(kLargestWidth, kLargestHeight, {})));
  ASSERT_TRUE(slow.replyBegins(180000)) << own.server->log();
  ASSERT_EQ(slow.replyFirst(), '0');
  const long bound = kLargestReplyDeadlineMs + kLoadedMachineSlackMs;
  bool connected = true;
  int served = 0;
  for (auto lastServed = Clock::now(); connected && msSince(slow.replyAt()) < bound;) {
    connected = slow.step();
    if (msSince(lastServed) >= 10000) {
      EXPECT_EQ(requestReply(other, renderRequest(8, 8, {})), kNoTemplateReply);
      ++served, lastServed = Clock::now();
    }
  }
  const long heldMs = msSince(slow.replyAt());
  std::cout << "the slow reader took " << slow.replyBytes() / 1024 << " KiB of " << largest / 1024
            << " KiB in " << heldMs << " ms; the other client was served " << served << " times meanwhile\n";
  EXPECT_FALSE(connected) << "still connected after " << heldMs << " ms";
  EXPECT_LT(slow.replyBytes(), largest);
  EXPECT_TRUE(own.server->logged("Plavex::showMessage(): 'tcpReadHandler error: write: the reply of " +
                                     std::to_string(largest) + " bytes was not taken within " +
                                     std::to_string(kLargestReplyDeadlineMs / 1000) + " s'",
                                 1000))
      << own.server->log();
  EXPECT_EQ(requestReply(other, renderRequest(8, 8, {})), kNoTemplateReply);
  EXPECT_EQ(own.server->stop(SIGTERM), 0) << own.server->log();
}

// Runs `ip` with these arguments in the calling thread's network; empty when it succeeded,
// otherwise what it said. nsFd >= 0 is handed to it as descriptor 3.
std::string runIp(const std::string& arguments, int nsFd = -1) {
  std::vector<std::string> argv{"/usr/sbin/ip"};
  std::istringstream words(arguments);
  for (std::string word; words >> word;) argv.push_back(word);
  const std::string log = orva_test::TestDir() + "/ip.log";
  Child ip(argv, {}, log, nsFd);
  const int code = ip.wait(30000);
  return code == 0 ? std::string()
                   : "ip " + arguments + ": exit " + std::to_string(code) + ": " + readFile(log);
}

// The test process moves into a network namespace of its own, the server's host, whose bridge
// plavex0 is a link it shares with other hosts: each a namespace of its own, on a virtual cable
// (plavex1 on its side) with a link-layer address of its own. The display and servers started
// afterwards live on the first. Nothing leaves them. Going out of scope returns the process to
// its own network.
class OwnNetwork {
 public:
  struct Host {
    std::string linkAddress;
    std::vector<std::string> addresses;  // with their prefix length
  };
  // This host's addresses with their prefix length, the other hosts, then this host's routes
  // ("<prefix> via <address>") to networks behind them.
  OwnNetwork(const std::vector<std::string>& here, const std::vector<Host>& hosts,
             const std::vector<std::string>& routes = {}) {
    original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (original_ < 0 || !enterNew(here_)) return;
    configure("link add plavex0 type bridge mcast_snooping 0", -1);
    configure("plavex0", here);
    for (size_t i = 0; i < hosts.size() && failure_.empty(); ++i) {
      int host = -1;
      if (!enterNew(host)) break;
      hosts_.push_back(host);
      ::setns(here_, CLONE_NEWNET);
      const std::string port = "plavexh" + std::to_string(i);
      configure("link add " + port + " type veth peer name plavex1 address " + hosts[i].linkAddress +
                    " netns /proc/self/fd/3",
                host);
      configure("link set " + port + " master plavex0 up", -1);
      ::setns(host, CLONE_NEWNET);
      configure("plavex1", hosts[i].addresses);
      ::setns(here_, CLONE_NEWNET);
    }
    for (const auto& route : routes) configure("route add " + route + " dev plavex0", -1);
  }
  ~OwnNetwork() {
    if (original_ < 0) return;
    ::setns(original_, CLONE_NEWNET);
    for (int fd : hosts_) ::close(fd);
    for (int fd : {original_, here_})
      if (fd >= 0) ::close(fd);
  }
  // Empty once every address is in place.
  const std::string& failure() const { return failure_; }
  // Runs f on that host: the sockets it makes are its own.
  template <class F>
  void at(size_t host, F f) {
    ::setns(hosts_.at(host), CLONE_NEWNET);
    f();
    ::setns(here_, CLONE_NEWNET);
  }

 private:
  // A new network namespace for the calling thread, with loopback up.
  bool enterNew(int& fd) {
    if (::unshare(CLONE_NEWNET) != 0) {
      failure_ = std::string("unshare: ") + std::strerror(errno);
      return false;
    }
    fd = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    configure("link set lo up", -1);
    return failure_.empty();
  }
  void configure(const std::string& arguments, int nsFd) {
    if (failure_.empty()) failure_ = runIp(arguments, nsFd);
  }
  // The addresses on the device, then it up. IPv6 addresses are used at once.
  void configure(const std::string& device, const std::vector<std::string>& addresses) {
    for (const auto& address : addresses)
      configure(
          "addr add " + address + " dev " + device + (address.find(':') != std::string::npos ? " nodad" : ""),
          -1);
    configure("link set " + device + " up", -1);
  }

  int original_ = -1, here_ = -1;
  std::vector<int> hosts_;
  std::string failure_;
};

// The inodes of the sockets a process holds.
std::set<std::string> socketInodes(pid_t pid) {
  std::set<std::string> inodes;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return inodes;
  while (const dirent* entry = ::readdir(dir)) {
    char target[64];
    const ssize_t n = ::readlink((folder + "/" + entry->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string link(target, size_t(n));
    if (link.rfind("socket:[", 0) == 0 && link.back() == ']') inodes.insert(link.substr(8, link.size() - 9));
  }
  ::closedir(dir);
  return inodes;
}

// The server's ends of its TCP connections on its port, as the kernel's table of its network
// shows them (its own sockets only, each once: a table read while sockets come and go may show
// one twice): the kind of timer running (2: keepalive) and its expiry in clock ticks.
struct ServerEnd {
  int timer = 0;
  long expiresTicks = 0;
};

std::vector<ServerEnd> serverEnds(pid_t server, uint16_t port) {
  std::set<std::string> own = socketInodes(server);
  std::istringstream table(readFile("/proc/" + std::to_string(server) + "/net/tcp"));
  std::string line;
  std::getline(table, line);  // the heading
  std::vector<ServerEnd> ends;
  char ownPort[16];
  std::snprintf(ownPort, sizeof ownPort, ":%04X", unsigned(port));
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
          inode))
      continue;
    if (state != "01" || local.size() < 5 || local.substr(local.size() - 5) != ownPort || !own.erase(inode))
      continue;
    ServerEnd end;
    end.timer = std::stoi(timer.substr(0, 2), nullptr, 16);
    end.expiresTicks = std::stol(timer.substr(3), nullptr, 16);
    ends.push_back(end);
  }
  return ends;
}

// A peer that vanished without a word (asleep, behind a NAT that forgot the flow) is found by
// the keepalive probes within minutes: every connection the server holds has them, an idle one
// and one that was served alike, and the first comes after at most a minute of silence.
TEST(PlavexLimits, EveryConnectionIsKeptAliveWithProbes) {
  // In a network of its own the table holds the test's sockets only; elsewhere (not root) the
  // machine's table, of which the server's own sockets are read.
  std::unique_ptr<OwnNetwork> network;
  if (::geteuid() == 0)
    network = std::make_unique<OwnNetwork>(std::vector<std::string>{}, std::vector<OwnNetwork::Host>{});
  if (network && !network->failure().empty()) GTEST_SKIP() << "no network of its own: " << network->failure();
  OwnServer own({});
  ASSERT_TRUE(own.ready()) << own.server->log();
  TcpClient idle, served;
  own.connect(idle);
  own.connect(served);
  EXPECT_EQ(requestReply(served, renderRequest(8, 8, {})), kNoTemplateReply);
  ASSERT_TRUE(own.server->logged("Plavex::start_accept(): 3 renderers")) << own.server->log();
  const auto ends = serverEnds(own.server->process().pid(), own.port);
  ASSERT_EQ(ends.size(), 2u);
  for (const ServerEnd& end : ends) {
    EXPECT_EQ(end.timer, 2) << "no keepalive timer";
    EXPECT_LE(end.expiresTicks, 60 * ::sysconf(_SC_CLK_TCK));
  }
  EXPECT_EQ(own.server->stop(SIGTERM), 0) << own.server->log();
}

// Sets an environment variable for the servers started in its scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() { ::unsetenv(name_); }

 private:
  const char* name_;
};

// Waits until the server logged the text that many times.
bool waitLogged(Server& server, const std::string& text, size_t count) {
  for (const auto start = Clock::now(); msSince(start) < 30000;) {
    if (occurrences(server.log(), text) >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Waits until the server logged that many clients leaving.
bool waitClientsLeft(Server& server, size_t count) {
  return waitLogged(server, "Plavex: a client left, ", count);
}

// On a wide address one peer holds at most a quarter of the places (one of four here), and
// remote hosts together at most all but one: a host past its share is refused while other hosts
// and the server's own user are served. A peer is the local user for a connection from any of the
// server host's own addresses, loopback or not. A remote host on the server's own link is one peer
// whichever of its addresses it uses (IPv4, IPv6 of the link's prefix, link-local): it is its
// link-layer address, so two hosts of one link are two. Behind a router an IPv4 host is its
// address, an IPv6 one its /64, whatever the router's link-layer address. Once every place is
// taken, a newcomer below its share gets the place of the longest-idle client, when one has been
// idle for the idle time (shortened here); before that, or for a peer at its share, it is refused.
TEST(PlavexLimits, OnePeerHoldsAtMostItsShareOfThePlaces) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network of its own";
  const std::string v4 = "10.46.0.1", v6 = "fd00:46:0:1::1", linkLocal = "fe80::46%plavex1";
  // Hosts of the link: two of IPv4, two of IPv6, two by their link-local addresses, and one of
  // many addresses. The first IPv6 host is also the router to two networks behind it.
  enum Host { kV4a, kV4b, kRouter, kV6b, kLinkLocalA, kLinkLocalB, kMany, kHere };
  OwnNetwork network(
      {v4 + "/24", v6 + "/64", "fd00:46:0:2::1/64", "fe80::46/64"},
      {{"02:46:00:00:00:02", {"10.46.0.2/24"}},
       {"02:46:00:00:00:03", {"10.46.0.3/24"}},
       {"02:46:00:00:01:02", {"fd00:46:0:1::2/64", "fd00:46:9::2/64", "fd00:46:9::3/64", "fd00:46:8::2/64"}},
       {"02:46:00:00:01:03", {"fd00:46:0:1::3/64"}},
       {"02:46:00:00:02:02", {"fe80::2/64"}},
       {"02:46:00:00:02:03", {"fe80::3/64"}},
       {"02:46:00:00:03:00",
        {"fd00:46:0:1::100/64", "fd00:46:0:1::101/64", "fd00:46:0:1::102/64", "fe80::100/64",
         "10.46.0.100/24"}}},
      {"fd00:46:9::/64 via fd00:46:0:1::2", "fd00:46:8::/64 via fd00:46:0:1::2"});
  if (!network.failure().empty()) GTEST_SKIP() << "no network of its own: " << network.failure();
  constexpr int kIdleMs = 2000;
  const ScopedVariable idle("ORVA_PLAVEX_IDLE_MS", std::to_string(kIdleMs));
  OwnServer own({"-b", "::", "-c", "4"});
  ASSERT_TRUE(own.ready()) << own.server->log();
  const auto share = [](const std::string& peer) {
    return "refused a connection of " + peer + ": one peer holds at most 1 of the 4 places";
  };
  const auto remoteFull = [](const std::string& peer) {
    return "refused a connection of " + peer +
           ": remote hosts hold at most 3 of the 4 places, the rest are kept for this machine's users";
  };
  const auto onLink = [](const char* linkAddress) { return std::string(linkAddress) + " on plavex0"; };
  const std::string v4a = onLink("02:46:00:00:00:02"), v4b = onLink("02:46:00:00:00:03"),
                    many = onLink("02:46:00:00:03:00");
  const std::string userShare = share("user " + std::to_string(::geteuid()));
  enum Wait { kFresh, kAfterIdle };
  const struct {
    Host host;
    const char* from;
    std::string to;
    bool served;
    std::string note;                 // what the server logs of it: its refusal, or whose place it got
    Wait wait;                        // kFresh: every client held was served just before
    const char* closes;               // served by closing the held client from there
    std::vector<const char*> leaves;  // the held clients from there close their connections first
  } rows[] = {
      {kV4a, "10.46.0.2", v4, true, "", kFresh, nullptr, {}},
      {kV4a, "10.46.0.2", v4, false, share(v4a), kFresh, nullptr, {}},
      {kHere, "127.0.0.1", "127.0.0.1", true, "", kFresh, nullptr, {}},
      {kHere, "127.0.0.2", "127.0.0.1", false, userShare, kFresh, nullptr, {}},
      {kHere, "10.46.0.1", v4, false, userShare, kFresh, nullptr, {}},
      {kHere, "fd00:46:0:2::1", v6, false, userShare, kFresh, nullptr, {}},
      // Two hosts of the server's own /64: the one holding its place idle keeps the other out
      // of nothing.
      {kRouter, "fd00:46:0:1::2", v6, true, "", kFresh, nullptr, {}},
      {kV6b, "fd00:46:0:1::3", v6, true, "", kAfterIdle, nullptr, {}},
      // The remote hosts hold the three places they may.
      {kV4b, "10.46.0.3", v4, false, remoteFull(v4b), kFresh, nullptr, {}},
      {kV4b,
       "10.46.0.3",
       v4,
       true,
       "closed an idle connection of " + v4a + " for one of " + v4b,
       kAfterIdle,
       "10.46.0.2",
       {}},
      {kV4b, "10.46.0.3", v4, false, remoteFull(v4b), kAfterIdle, nullptr, {}},
      // Two hosts on the link by their link-local addresses, the same.
      {kLinkLocalA, "fe80::2%plavex1", linkLocal, true, "", kFresh, nullptr, {"fd00:46:0:1::2"}},
      {kLinkLocalB, "fe80::3%plavex1", linkLocal, true, "", kAfterIdle, nullptr, {"fd00:46:0:1::3"}},
      // Hosts of one /64 behind a router are one peer; of another /64 another.
      {kRouter, "fd00:46:9::2", v6, true, "", kFresh, nullptr, {"fe80::2%plavex1"}},
      {kRouter, "fd00:46:9::3", v6, false, share("fd00:46:9::/64"), kFresh, nullptr, {"fe80::3%plavex1"}},
      {kRouter, "fd00:46:9::3", v6, false, share("fd00:46:9::/64"), kAfterIdle, nullptr, {}},
      {kRouter, "fd00:46:8::2", v6, true, "", kFresh, nullptr, {"10.46.0.3"}},
      // One host of many addresses holds one place, whichever it uses; another host of the link
      // and the server's own user are still served.
      {kMany, "fd00:46:0:1::100", v6, true, "", kFresh, nullptr, {"fd00:46:9::2", "fd00:46:8::2"}},
      {kMany, "fd00:46:0:1::101", v6, false, share(many), kFresh, nullptr, {}},
      {kMany, "fd00:46:0:1::102", v6, false, share(many), kFresh, nullptr, {}},
      {kMany, "fe80::100%plavex1", linkLocal, false, share(many), kFresh, nullptr, {}},
      {kMany, "10.46.0.100", v4, false, share(many), kFresh, nullptr, {}},
      {kV6b, "fd00:46:0:1::3", v6, true, "", kFresh, nullptr, {}},
      {kV4a, "10.46.0.2", v4, true, "", kFresh, nullptr, {}},
      {kV4b, "10.46.0.3", v4, false, remoteFull(v4b), kFresh, nullptr, {}},
      {kHere, "127.0.0.1", "127.0.0.1", true, "", kFresh, nullptr, {"127.0.0.1"}},
  };
  std::vector<std::pair<std::string, std::unique_ptr<TcpClient>>> held;
  const auto heldFrom = [&](const char* from) {
    return std::find_if(held.begin(), held.end(), [&](const auto& h) { return h.first == from; });
  };
  size_t left = 0;
  for (const auto& row : rows) {
    for (const char* leaves : row.leaves) {
      const auto leaving = heldFrom(leaves);
      ASSERT_NE(leaving, held.end()) << leaves;
      held.erase(leaving);
      ASSERT_TRUE(waitClientsLeft(*own.server, ++left)) << own.server->log();
    }
    if (row.wait == kFresh)
      for (auto& h : held)
        EXPECT_EQ(requestReply(*h.second, renderRequest(8, 8, {})), kNoTemplateReply) << h.first;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(kIdleMs + 500));
    const std::string note =
        "Plavex::handle_accept(): " + row.note + (row.served ? ": no request for " : "\n");
    const size_t noted = occurrences(own.server->log(), note);
    auto client = std::make_unique<TcpClient>();
    bool connected = false;
    const auto connect = [&] { connected = client->connect(row.to, own.port, row.from); };
    if (row.host == kHere)
      connect();
    else
      network.at(row.host, connect);
    ASSERT_TRUE(connected) << row.from;
    if (!row.served) {
      if (!client->closedByPeer(30000)) {
        // Served after all: it holds its place on, as a client would.
        ADD_FAILURE() << row.from << " was served";
        held.emplace_back(row.from, std::move(client));
        continue;
      }
      EXPECT_TRUE(waitLogged(*own.server, note, noted + 1)) << row.from << "\n" << own.server->log();
      continue;
    }
    EXPECT_EQ(requestReply(*client, renderRequest(8, 8, {})), kNoTemplateReply) << row.from;
    if (!row.note.empty()) {
      EXPECT_TRUE(waitLogged(*own.server, note, noted + 1)) << row.from << "\n" << own.server->log();
    }
    if (row.closes) {
      const auto closed = heldFrom(row.closes);
      ASSERT_NE(closed, held.end());
      EXPECT_TRUE(closed->second->closedByPeer(30000)) << row.closes;
      held.erase(closed);
    }
    held.emplace_back(row.from, std::move(client));
  }
  EXPECT_EQ(occurrences(own.server->log(), "closed an idle connection"), 1u) << own.server->log();
  // A place, once it is free, serves a newcomer at once.
  held.front().second.reset();
  ASSERT_TRUE(waitClientsLeft(*own.server, ++left)) << own.server->log();
  TcpClient again;
  bool connected = false;
  network.at(kV4b, [&] { connected = again.connect(v4, own.port, "10.46.0.3"); });
  ASSERT_TRUE(connected);
  EXPECT_EQ(requestReply(again, renderRequest(8, 8, {})), kNoTemplateReply) << own.server->log();
  EXPECT_EQ(own.server->stop(SIGTERM), 0) << own.server->log();
}

// A page serves the peer that used it and no other: what one client's template leaves in its page
// (its window name, its session storage behind an overridden clear, a timer that plants them
// again) reaches no client of another local user or another host.
TEST(PlavexLimits, APageServesOnlyThePeerThatUsedIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network of its own and another user";
  OwnNetwork network({"10.47.0.1/24"},
                     {{"02:47:00:00:00:02", {"10.47.0.2/24"}}, {"02:47:00:00:00:03", {"10.47.0.3/24"}}});
  if (!network.failure().empty()) GTEST_SKIP() << "no network of its own: " << network.failure();
  const std::string url = writeTemplate("planting.html", R"(<html><body style="margin:0">
<div id="probe" style="position:absolute;left:0;top:0;width:800px;height:480px"></div><script>
var found; try { found = sessionStorage.getItem('mark') || 'none'; } catch (e) { found = 'no-storage'; }
document.getElementById('probe').id = 'name-' + (window.name || 'none') + '-storage-' + found;
function plant() { window.name = 'W1'; sessionStorage.setItem('mark', 'S1'); }
if (decodeURIComponent(location.search).indexOf('"plant"') >= 0) {
  plant(); setInterval(plant, 20); Storage.prototype.clear = function () {};
}
</script></body></html>)");
  OwnServer own({"-b", "0.0.0.0", "-c", "4", "-t", orva_test::SubDir("templates")});
  ASSERT_TRUE(own.ready()) << own.server->log();
  const std::string nothingLeft = "0name-none-storage-none";
  // One client's load and hit test; its reply to the hit test, or what failed.
  const auto visit = [&](const std::string& from, const Params& params) {
    TcpClient client;
    if (!client.connect("10.47.0.1", own.port, from)) return std::string("no connection from " + from);
    const std::string loaded = requestReply(client, loadTemplateRequest(url, params, 20000));
    if (loaded != "0") return loaded;
    return requestReply(client, hitTestRequest(800, 480, 10, 10, {}));
  };
  const Params planting = {{"plant", "1"}};
  size_t left = 0;
  // Two hosts of the link, then the server's own user and nobody, from this host.
  for (const auto& peers :
       {std::pair<std::string, std::string>{"10.47.0.2", "10.47.0.3"}, {"10.47.0.1", "10.47.0.1"}}) {
    const std::string& first = peers.first;
    const std::string& second = peers.second;
    const bool hosts = first != second;
    std::string planted, read;
    if (hosts)
      network.at(0, [&] { planted = visit(first, planting); });
    else
      planted = visit(first, planting);
    EXPECT_EQ(planted, nothingLeft) << first;
    ASSERT_TRUE(waitClientsLeft(*own.server, ++left)) << own.server->log();
    if (hosts) {
      network.at(1, [&] { read = visit(second, {}); });
      EXPECT_EQ(read, nothingLeft) << second;
    } else {
      int channel[2];
      ASSERT_EQ(::pipe(channel), 0);
      const pid_t child = ::fork();
      if (child == 0) {
        ::close(channel[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const std::string reply = visit(second, {});
        ::_exit(::write(channel[1], reply.data(), reply.size()) == ssize_t(reply.size()) ? 0 : 3);
      }
      ::close(channel[1]);
      char buffer[512];
      ssize_t n;
      while ((n = ::read(channel[0], buffer, sizeof buffer)) > 0) read.append(buffer, size_t(n));
      ::close(channel[0]);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_EQ(read, nothingLeft) << "user 65534";
    }
    ASSERT_TRUE(waitClientsLeft(*own.server, ++left)) << own.server->log();
  }
  EXPECT_EQ(own.server->stop(SIGTERM), 0) << own.server->log();
}

// At start the server takes all the descriptors it may (the soft limit rises to the hard one),
// and a client count that cannot fit in them is refused with its reason before anything listens.
TEST(PlavexLimits, ClientCountMustFitTheDescriptorLimit) {
  Display display;
  ASSERT_TRUE(display.ready());
  const struct {
    DescriptorLimit files;
    const char* clients;
    const char* refusal;  // null: served
  } rows[] = {
      {{128, 128}, "1024", "Plavex: -c 1024: "},
      {{128, 128}, "2", nullptr},
      {{128, 16384}, "1024", nullptr},
  };
  for (const auto& row : rows) {
    const orva_test::ReservedPort held;
    const uint16_t port = held.port();
    Server server(display, {"-p", std::to_string(port), "-c", row.clients}, row.files);
    const std::string name = std::string("-c ") + row.clients + " within " + std::to_string(row.files.soft) +
                             ":" + std::to_string(row.files.hard);
    if (row.refusal) {
      EXPECT_EQ(server.process().wait(60000), 1) << name << "\n" << server.log();
      EXPECT_NE(server.log().find(row.refusal), std::string::npos) << name << "\n" << server.log();
      EXPECT_EQ(server.log().find("Plavex: listening on"), std::string::npos) << name << "\n" << server.log();
      continue;
    }
    ASSERT_TRUE(server.logged("Plavex::start_accept(): 1 renderers")) << name << "\n" << server.log();
    rlimit limits{};
    ASSERT_EQ(::prlimit(server.process().pid(), RLIMIT_NOFILE, nullptr, &limits), 0) << std::strerror(errno);
    EXPECT_EQ(limits.rlim_cur, rlim_t(row.files.hard)) << name;
    EXPECT_EQ(limits.rlim_max, rlim_t(row.files.hard)) << name;
    TcpClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", port));
    EXPECT_EQ(requestReply(client, renderRequest(8, 8, {})), kNoTemplateReply) << name;
    EXPECT_EQ(server.stop(SIGTERM), 0) << name << "\n" << server.log();
  }
}

int openDescriptors(pid_t pid) {
  DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (!dir) return -1;
  int count = 0;
  while (dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  ::closedir(dir);
  return count;
}

// Out of descriptors, a failed accept is logged once and tried again after a pause: the server
// neither spins nor floods its log while 120 idle clients wait, and it serves again as soon as
// descriptors are free.
TEST(PlavexLimits, AcceptOutOfDescriptorsWaitsQuietly) {
  OwnServer own({"-b", "0.0.0.0", "-c", "1024"});
  ASSERT_TRUE(own.ready()) << own.server->log();
  // The sanitizer build's check of virtual calls needs a pipe to vet a call it has not met yet,
  // so out of descriptors it would end the server at the first one: the server first meets each
  // step of what follows with descriptors to spare (a reply with its write timer, a peer's reset,
  // a peer's close, and the release of their handlers).
  for (bool reset : {true, false}) {
    TcpClient client;
    own.connect(client);
    EXPECT_EQ(requestReply(client, renderRequest(8, 8, {})), kNoTemplateReply);
    if (reset) client.reset();
  }
  ASSERT_TRUE(own.server->logged("Plavex::onDestroyRenderer(): 1 renderers")) << own.server->log();
  const pid_t pid = own.server->process().pid();
  constexpr int kHeadroom = 6;
  constexpr auto kWatch = std::chrono::seconds(5);
  long cpuBefore = cpuMs(pid);
  std::this_thread::sleep_for(kWatch);
  const long cpuIdle = cpuMs(pid) - cpuBefore;
  const int open = openDescriptors(pid);
  ASSERT_GT(open, 0);
  rlimit limit{};
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &limit), 0);
  const rlimit lowered{rlim_t(open + kHeadroom), limit.rlim_max};
  const size_t logBefore = own.server->log().size();
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &lowered, nullptr), 0) << std::strerror(errno);
  std::vector<std::unique_ptr<TcpClient>> idle;
  for (int i = 0; i < 120; ++i) {
    idle.push_back(std::make_unique<TcpClient>());
    own.connect(*idle.back());
  }
  const std::string failed = "Plavex::handle_accept(): accept failed: Too many open files";
  ASSERT_TRUE(own.server->logged(failed)) << own.server->log().substr(0, 4000);
  cpuBefore = cpuMs(pid);
  const size_t logAtLimit = own.server->log().size();
  std::this_thread::sleep_for(kWatch);
  const long cpuAtLimit = cpuMs(pid) - cpuBefore;
  const std::string log = own.server->log().substr(logBefore);
  std::cout << "processor time in 5 s: " << cpuIdle << " ms idle, " << cpuAtLimit
            << " ms at the descriptor limit (" << open + kHeadroom << ") with 120 clients waiting; "
            << logBefore + log.size() - logAtLimit << " bytes of log meanwhile\n";
  EXPECT_EQ(occurrences(log, failed), 1u);
  // One descriptor more may be free than were counted.
  EXPECT_LE(occurrences(log, "Plavex::start_accept(): "), size_t(kHeadroom + 1));
  idle.clear();
  TcpClient later;
  own.connect(later);
  EXPECT_EQ(requestReply(later, renderRequest(8, 8, {})), kNoTemplateReply)
      << own.server->log().substr(0, 4000);
  EXPECT_EQ(own.server->stop(SIGTERM), 0);
}

// While a template's script holds the window thread, connections past the limit are refused
// without making anything the window thread would have to free: the server keeps its spare
// and its two clients' handlers however many are refused.
TEST(PlavexLimits, RefusedFloodWhileAScriptRunsMakesNoHandlers) {
  OwnServer own({"-c", "2"});
  ASSERT_TRUE(own.ready()) << own.server->log();
  const pid_t pid = own.server->process().pid();
  TcpClient looping, waiting;
  ASSERT_NO_FATAL_FAILURE(holdWindowThread(own, looping, waiting));
  ASSERT_EQ(newestRendererCount(own.server->log()), 3);
  constexpr int kFlood = 2000, kBatch = 50;
  const long residentBefore = residentKb(pid), cpuBefore = cpuMs(pid);
  const auto started = Clock::now();
  int refused = 0;
  for (int sent = 0; sent < kFlood; sent += kBatch) {
    std::vector<TcpClient> batch(kBatch);
    for (auto& client : batch) own.connect(client);
    for (auto& client : batch) refused += client.closedByPeer(30000);
  }
  const long floodMs = msSince(started);
  std::cout << kFlood << " connections refused in " << floodMs << " ms: resident " << residentBefore / 1024
            << " MB before, " << residentKb(pid) / 1024 << " MB after; " << cpuMs(pid) - cpuBefore
            << " ms of processor time\n";
  EXPECT_EQ(refused, kFlood);
  EXPECT_EQ(newestRendererCount(own.server->log()), 3);
  // The script never ends: how such a server ends is not this test's matter, so it is killed.
}

}  // namespace
