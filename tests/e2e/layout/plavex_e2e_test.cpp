// Plavex as its users meet it: a process under a display with a tray host, requests written by
// hand in the archive form over TCP, replies compared byte for byte.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RequestWriter.h"
#include "TcpClient.h"
#include "image/Img24Bit.h"
#include "orva_test/env.h"
#include "orva_test/reserved_port.h"
#include "plavex_fixture.h"

namespace {
namespace plavex_test {

using namespace plavex_client;
using namespace plavex_e2e;

struct Block {
  int x, y, w, h;
  uint8_t r, g, b;
  const char* id;  // null: no id attribute
};

// Solid blocks on a black page; "panel" holds a block without an identifier.
const Block kBlocks[] = {
    {0, 0, 400, 240, 255, 0, 0, "left"},          {400, 0, 400, 240, 0, 0, 255, "panel"},
    {500, 100, 50, 50, 0, 255, 0, nullptr},       {0, 240, 200, 240, 255, 255, 0, "low"},
    {600, 300, 100, 100, 255, 255, 255, nullptr},
};

std::string blockTemplate(const char* background = "#000000") {
  std::string html =
      std::string(
          "<!DOCTYPE html><html><head><style>html,body{margin:0;padding:0;width:800px;"
          "height:480px;overflow:hidden;background:") +
      background + "}div{position:absolute}</style><script>function setArguments(a){}</script></head><body>";
  auto div = [](const Block& b) {
    char style[160];
    std::snprintf(style, sizeof style, "left:%dpx;top:%dpx;width:%dpx;height:%dpx;background:rgb(%d,%d,%d)",
                  b.x, b.y, b.w, b.h, b.r, b.g, b.b);
    return std::string("<div") + (b.id ? std::string(" id=\"") + b.id + "\"" : "") + " style=\"" + style +
           "\">";
  };
  html += div(kBlocks[0]) + "</div>" + div(kBlocks[1]);
  Block inner = kBlocks[2];
  inner.x -= 400;  // inside the panel
  html += div(inner) + "</div></div>" + div(kBlocks[3]) + "</div>" + div(kBlocks[4]) + "</div></body></html>";
  return html;
}

std::string expectedRender() {
  std::string reply(renderReplySize(800, 480), '\0');
  reply[0] = '0';
  for (const Block& b : kBlocks)
    for (int y = b.y; y < b.y + b.h; ++y)
      for (int x = b.x; x < b.x + b.w; ++x) {
        char* p = &reply[1 + 3 * (size_t(y) * 800 + x)];
        p[0] = char(b.b), p[1] = char(b.g), p[2] = char(b.r);
      }
  return reply;
}

// Accepts connections on a loopback address (127.0.0.1 unless given) and never answers, so a
// page from it never loads. Without a port it binds one the system picks; a port given is one the
// test holds (it binds with address reuse, beside the test's hold).
class SilentServer {
 public:
  explicit SilentServer(const std::string& address = "127.0.0.1", uint16_t port = 0) : port_(port) {
    sockaddr_storage a{};
    socklen_t length = 0;
    auto& v4 = reinterpret_cast<sockaddr_in&>(a);
    auto& v6 = reinterpret_cast<sockaddr_in6&>(a);
    if (::inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1) {
      v4.sin_family = AF_INET;
      v4.sin_port = htons(port_);
      length = sizeof v4;
    } else if (::inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1) {
      v6.sin6_family = AF_INET6;
      v6.sin6_port = htons(port_);
      length = sizeof v6;
    }
    fd_ = ::socket(a.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    bound_ = length && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), length) == 0 && ::listen(fd_, 8) == 0;
    if (bound_ && port_ == 0 && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) == 0)
      port_ = ntohs(a.ss_family == AF_INET ? v4.sin_port : v6.sin6_port);
  }
  ~SilentServer() { ::close(fd_); }
  bool listening() const { return bound_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/slow.html"; }
  // True once a client is waiting to be accepted.
  bool reached(int waitMs) const {
    pollfd p{fd_, POLLIN, 0};
    return bound_ && ::poll(&p, 1, waitMs) == 1;
  }

 private:
  uint16_t port_;
  int fd_ = -1;
  bool bound_ = false;
};

constexpr uid_t kNobody = 65534;

// The server's write time-out, and what a loaded machine may add to it.
constexpr int kWriteStallBoundMs = 30000 + 90000;

class Plavex : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.ready()) << "no display with a tray host";
    server_ = std::make_unique<Server>(display_);
    ASSERT_TRUE(server_->logged("Plavex::start_accept(): 1 renderers")) << server_->log();
  }
  void TearDown() override {
    if (server_) {
      EXPECT_EQ(server_->stop(SIGTERM), 0) << server_->log();
    }
  }
  void connect(TcpClient& client) { ASSERT_TRUE(client.connect("127.0.0.1", server_->port())); }
  std::string exchange(TcpClient& client, const std::string& request) {
    client.send(request);
    return client.read(0);
  }
  // A client without a template is answered: the server goes on serving.
  void expectServing(TcpClient& client) {
    EXPECT_EQ(exchange(client, renderRequest(8, 8, {})), kNoTemplateReply);
  }
  void expectServing() {
    TcpClient client;
    connect(client);
    expectServing(client);
  }

  Display display_;
  std::unique_ptr<Server> server_;
};

TEST_F(Plavex, RequestReplyByteTable) {
  TcpClient client;
  connect(client);
  const std::string url = writeTemplate("blocks.html", blockTemplate());
  EXPECT_EQ(exchange(client, loadTemplateRequest(url, {{"a", "1"}}, 5000)), "0");

  client.send(renderRequest(800, 480, {}));
  const std::string image = client.readRenderReply(800, 480);
  ASSERT_EQ(image.size(), renderReplySize(800, 480)) << image.substr(0, 200);
  EXPECT_TRUE(image == expectedRender()) << "render bytes differ";
  client.send(renderRequest(320, 240, {{"x", "1"}}));
  EXPECT_EQ(client.readRenderReply(320, 240).size(), renderReplySize(320, 240));

  const struct {
    std::string request;
    std::string reply;
  } table[] = {
      {hitTestRequest(800, 480, 10, 10, {}), "0left"},
      {hitTestRequest(800, 480, 520, 120, {}), "0panel"},  // id-less block inside the panel
      {hitTestRequest(800, 480, 650, 350, {}), "0"},       // nothing with an id up the chain
      {hitTestRequest(400, 240, 5, 125, {{"a", "2"}}), "0low"},
      {hitTestRequest(800, 480, 800, 0, {}),
       "1hitTest() failed: LayoutRenderer::hitTest(): touchPos->x >= bitmap.getWidth()"},
      {hitTestRequest(800, 480, 900, -1, {}),
       "1hitTest() failed: LayoutRenderer::hitTest(): touchPos->y < 0"},
      {renderRequest(0, 480, {}), "1render() failed: Solution in x-direction is too low."},
      {renderRequest(100000, 100000, {}), "1render() failed: Solution in x-direction is too high."},
      {renderRequest(800, 3073, {}), "1render() failed: Solution in y-direction is too high"},
      {loadTemplateRequest("C:\\t\\a.html", {}, 100),
       "1loadTemplate() failed: missing http/file scheme in URL 'C:\\t\\a.html'"},
      {loadTemplateRequest(url + ".missing", {}, 5000),
       "1loadTemplate() failed: Failed to load requested URL \"" + url + ".missing\"."},
      // A render that fails after good ones answers with its text, not an earlier image.
      {renderRequest(8, 8, {}), "1render() failed: The page is not available. (loading aborted)"},
  };
  for (const auto& row : table) EXPECT_EQ(exchange(client, row.request), row.reply) << row.request;
}

// A template's script dialogs are answered at once and logged; the script and the server go on.
TEST_F(Plavex, ScriptDialogsAreAnsweredAndLogged) {
  const struct {
    const char* name;
    const char* script;  // leaves its outcome in r
    const char* reply;
    const char* logLine;
  } dialogs[] = {
      {"alert", "alert('a1'); r = 'went-on';", "0went-on", "JavaScript alert():a1"},
      {"confirm", "r = 'c-' + confirm('sure?');", "0c-false", "JavaScript confirm(\"sure?\"):canceled"},
      {"prompt", "r = 'p-' + prompt('name', 'def');", "0p-null",
       "JavaScript prompt(\"name\", \"def\"):canceled"},
  };
  TcpClient client;
  connect(client);
  for (const auto& d : dialogs) {
    const std::string url = writeTemplate(
        std::string(d.name) + ".html",
        std::string("<html><body style='margin:0'><div id='out' style='width:800px;height:480px'></div>"
                    "<script>var r = 'none'; ") +
            d.script + " document.getElementById('out').id = r;</script></body></html>");
    EXPECT_EQ(exchange(client, loadTemplateRequest(url, {}, 20000)), "0") << d.name << "\n" << server_->log();
    EXPECT_EQ(exchange(client, hitTestRequest(800, 480, 5, 5, {})), d.reply) << d.name;
    EXPECT_TRUE(server_->logged(d.logLine)) << d.name << "\n" << server_->log();
  }
}

TEST_F(Plavex, UnknownLetterGetsNoReplyAndTheConnectionGoesOn) {
  TcpClient client;
  connect(client);
  std::string unknown = renderRequest(8, 8, {});
  unknown[0] = 'X';
  ASSERT_TRUE(client.send(unknown));
  EXPECT_TRUE(client.silent(500));
  expectServing(client);
}

TEST_F(Plavex, MalformedRequestsEndTheConnectionWithTheTrayWarning) {
  const std::string hit = hitTestRequest(800, 480, 1, 2, {{"a", "1"}});
  const struct {
    const char* name;
    std::string request;
    const char* text;
  } cases[] = {
      {"signature", hitTestRequest(1, 1, 0, 0, {}, ArchiveHeader{"serialization::archivX", 11}),
       "invalid signature"},
      {"version", hitTestRequest(1, 1, 0, 0, {}, ArchiveHeader{"serialization::archive", 12}),
       "unsupported version"},
      {"cut", hit.substr(0, hit.size() / 2), "input stream error"},
      {"huge length", "L22 serialization::archive 11 0 0 4000000000 file:", "input stream error"},
  };
  for (const auto& c : cases) {
    TcpClient client;
    connect(client);
    ASSERT_TRUE(client.send(c.request));
    EXPECT_TRUE(client.closedByPeer(30000)) << c.name;
    EXPECT_TRUE(server_->logged(std::string("Plavex::showMessage(): 'tcpReadHandler error: ") + c.text + "'"))
        << c.name << "\n"
        << server_->log();
  }
  // The server goes on serving.
  expectServing();
}

TEST_F(Plavex, ThreeClientsEachServedFromTheirOwnTemplate) {
  const char* colours[] = {"#ff0000", "#00ff00", "#0000ff"};
  const std::string bgr[] = {std::string("\x00\x00\xff", 3), std::string("\x00\xff\x00", 3),
                             std::string("\xff\x00\x00", 3)};
  TcpClient clients[3];
  for (int i = 0; i < 3; ++i) {
    connect(clients[i]);
    const std::string url = writeTemplate("c" + std::to_string(i) + ".html",
                                          std::string("<html><body style='margin:0;background:") +
                                              colours[i] + "'><div id='c" + std::to_string(i) +
                                              "' style='height:480px'>"
                                              "</div></body></html>");
    EXPECT_EQ(exchange(clients[i], loadTemplateRequest(url, {}, 5000)), "0");
  }
  // Requests sent at once wait for each other on the server and each gets its own page.
  for (int i = 0; i < 3; ++i) clients[i].send(renderRequest(4, 4, {}));
  for (int i = 0; i < 3; ++i) {
    const std::string reply = clients[i].readRenderReply(4, 4);
    ASSERT_EQ(reply.size(), renderReplySize(4, 4)) << i;
    EXPECT_EQ(reply.substr(1, 3), bgr[i]) << i;
  }
  for (int i = 2; i >= 0; --i)
    EXPECT_EQ(exchange(clients[i], hitTestRequest(4, 4, 1, 1, {})), "0c" + std::to_string(i));
}

TEST_F(Plavex, HandlerIsReleasedWhenItsConnectionEnds) {
  {
    TcpClient client;
    connect(client);
    EXPECT_TRUE(server_->logged("Plavex::start_accept(): 2 renderers"));
    EXPECT_EQ(exchange(client, renderRequest(2, 2, {})),
              "1render() failed: The page is not available. (no URL set)");
  }
  EXPECT_TRUE(server_->logged("Plavex::onDestroyRenderer(): 1 renderers")) << server_->log();
  TcpClient again;
  connect(again);
  EXPECT_EQ(exchange(again, renderRequest(2, 2, {})),
            "1render() failed: The page is not available. (no URL set)");
}

TEST_F(Plavex, SecondInstanceOnTheSamePortEndsWithOne) {
  Server second(display_, {"-p", std::to_string(server_->port())});
  EXPECT_EQ(second.process().wait(60000), 1);
  EXPECT_NE(second.log().find("Plavex: a server already listens on 127.0.0.1 port " +
                              std::to_string(server_->port()) + "\n"),
            std::string::npos)
      << second.log();
  EXPECT_EQ(second.log().find("listening"), std::string::npos) << second.log();
  EXPECT_EQ(second.log().find("showMessage"), std::string::npos) << second.log();
}

// On loopback the server serves only its own user: another user's connection (a child that
// became nobody) is closed unanswered, with a log line.
TEST_F(Plavex, AnotherUsersConnectionIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    TcpClient client;
    if (!client.connect("127.0.0.1", server_->port())) ::_exit(3);
    client.send(renderRequest(8, 8, {}));
    const std::string reply = client.read(0, 30000);
    ::_exit(reply.empty() && client.closedByPeer(1000) ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(server_->logged("Plavex::handle_accept(): refused a connection of user " +
                              std::to_string(kNobody) + " (serving user 0 only)"))
      << server_->log();
  expectServing();
}

// A local template shows the pictures of its own folder.
TEST_F(Plavex, PictureBesideTheTemplateIsRendered) {
  const std::string folder = orva_test::SubDir("templates/site");
  Img24Bit logo;
  ASSERT_EQ(logo.Alloc(8, 8, false), 0);
  ASSERT_EQ(logo.Fill(255, 0, 0), 0);
  ASSERT_EQ(logo.Save((folder + "/logo.png").c_str()), 0);
  const std::string url = writeTemplate(
      "site/logo.html",
      "<html><body style='margin:0;background:#000'>"
      "<img src='logo.png' style='position:absolute;left:0;top:0;width:800px;height:480px'></body></html>");
  TcpClient client;
  connect(client);
  ASSERT_EQ(exchange(client, loadTemplateRequest(url, {}, 20000)), "0");
  client.send(renderRequest(4, 4, {}));
  const std::string image = client.readRenderReply(4, 4);
  ASSERT_EQ(image.size(), renderReplySize(4, 4)) << image;
  EXPECT_EQ(image.substr(1, 3), std::string("\x00\x00\xff", 3));
}

// On another address local templates come only from under the template folder given with -t,
// and not at all without one.
TEST_F(Plavex, WideAddressServesLocalTemplatesOnlyFromTheTemplateFolder) {
  const std::string folder = orva_test::SubDir("templates/served");
  const std::string inside = writeTemplate("served/in.html", blockTemplate());
  const std::string outside = writeTemplate("out.html", blockTemplate());
  const orva_test::ReservedPort held, bareHeld;
  const uint16_t port = held.port(), barePort = bareHeld.port();
  Server wide(display_, {"-b", "0.0.0.0", "-t", folder, "-p", std::to_string(port)});
  ASSERT_TRUE(wide.logged("Plavex::start_accept(): 1 renderers")) << wide.log();
  Server bare(display_, {"-b", "0.0.0.0", "-p", std::to_string(barePort)});
  ASSERT_TRUE(bare.logged("Plavex::start_accept(): 1 renderers")) << bare.log();
  const struct {
    uint16_t port;
    std::string url;
    std::string reply;
  } cases[] = {
      {port, inside, "0"},
      {port, outside,
       "1loadTemplate() failed: Given URL \"" + outside + "\" lies outside the template folder \"" + folder +
           "\"."},
      {barePort, inside,
       "1loadTemplate() failed: Given URL \"" + inside +
           "\" is a local file, and this server has no template folder."},
  };
  for (const auto& c : cases) {
    TcpClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", c.port));
    EXPECT_EQ(exchange(client, loadTemplateRequest(c.url, {}, 20000)), c.reply) << c.url;
  }
  EXPECT_EQ(wide.stop(SIGTERM), 0);
  EXPECT_EQ(bare.stop(SIGTERM), 0);
}

TEST_F(Plavex, ListensOnLoopbackOnlyUnlessWidened) {
  EXPECT_TRUE(server_->logged("Plavex: listening on 127.0.0.1:" + std::to_string(server_->port())));
  std::string other;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) == 0) {
    for (ifaddrs* i = list; i; i = i->ifa_next) {
      if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
      char text[INET_ADDRSTRLEN];
      ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
      if (std::string(text).rfind("127.", 0) != 0) other = text;
    }
    ::freeifaddrs(list);
  }
  // "-port" and a value with trailing text are read as the port, and "-b" widens the address.
  const orva_test::ReservedPort held;
  const uint16_t port = held.port();
  Server wide(display_, {"-b", "0.0.0.0", "-port", std::to_string(port) + "abc"});
  ASSERT_TRUE(wide.logged("Plavex: listening on 0.0.0.0:" + std::to_string(port))) << wide.log();
  ASSERT_TRUE(wide.logged("Plavex::start_accept(): 1 renderers")) << wide.log();
  if (!other.empty()) {
    TcpClient outside;
    EXPECT_FALSE(outside.connect(other, server_->port())) << other;
  }
  TcpClient reached;
  ASSERT_TRUE(reached.connect(other.empty() ? "127.0.0.1" : other, port));
  EXPECT_EQ(exchange(reached, renderRequest(2, 2, {})),
            "1render() failed: The page is not available. (no URL set)");
  EXPECT_EQ(wide.stop(SIGINT), 0);
}

// Ending cases: an invalid command line (the accept thread waits for a loop that never runs),
// and a signal while a request is being served.
TEST(PlavexEnd, InvalidCommandLineEndsWithOneWithoutHanging) {
  Display display;
  ASSERT_TRUE(display.ready());
  Server server(display, {"-p", "1023"});
  EXPECT_EQ(server.process().wait(60000), 1) << server.log();
  EXPECT_NE(server.log().find("Plavex::showMessage(): 'Command line parameter is invalid: "),
            std::string::npos)
      << server.log();
}

TEST_F(Plavex, SignalWithARequestPendingEndsTheServer) {
  SilentServer silent;  // keeps the load pending
  TcpClient busy, waiting;
  connect(busy);
  connect(waiting);
  busy.send(loadTemplateRequest(silent.url(), {}, 60000));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  waiting.send(renderRequest(4, 4, {}));
  EXPECT_EQ(server_->stop(SIGTERM), 0) << server_->log();
  server_.reset();
}

// Careless clients hold no one else up: one that asks for the largest image and reads none of
// it, one whose template comes from a server that never answers. Another client is answered
// meanwhile, and the server ends on its signal while the first still reads nothing.
TEST_F(Plavex, ClientThatReadsNothingHoldsNoOneUp) {
  TcpClient careless, other;
  connect(careless);
  connect(other);
  ASSERT_EQ(exchange(careless, loadTemplateRequest(writeTemplate("big.html", blockTemplate()), {}, 20000)),
            "0");
  ASSERT_TRUE(careless.send(renderRequest(4096, 3072, {})));
  ASSERT_EQ(careless.read(1), "0");  // its reply is being written
  expectServing(other);
  EXPECT_EQ(server_->stop(SIGTERM), 0) << server_->log();
  server_.reset();
}

TEST_F(Plavex, LoadInProgressHoldsNoOneUp) {
  SilentServer silent;
  TcpClient loading, other;
  connect(loading);
  connect(other);
  ASSERT_TRUE(loading.send(loadTemplateRequest(silent.url(), {}, 60000)));
  ASSERT_TRUE(silent.reached(30000));  // the page is loading
  expectServing(other);
  EXPECT_TRUE(loading.silent(0));  // its load still runs
}

// A reply the client takes nothing of ends its connection, with the tray warning; the server
// goes on serving.
TEST_F(Plavex, StalledReplyEndsTheConnection) {
  TcpClient careless;
  connect(careless);
  ASSERT_EQ(exchange(careless, loadTemplateRequest(writeTemplate("big.html", blockTemplate()), {}, 20000)),
            "0");
  ASSERT_TRUE(careless.send(renderRequest(4096, 3072, {})));
  EXPECT_TRUE(server_->logged("Plavex::showMessage(): 'tcpReadHandler error: write: Connection timed out'",
                              kWriteStallBoundMs))
      << server_->log();
  const std::string partial = careless.read(renderReplySize(4096, 3072), 30000);
  EXPECT_LT(partial.size(), renderReplySize(4096, 3072));
  EXPECT_TRUE(careless.closedByPeer(30000));
  expectServing();
}

// The most a server may grow by while 40 clients each hold the answer to the largest render:
// a few hundred MB (the replies together would be 1.5 GB).
constexpr long kManyClientsGrowthBoundKb = 700 * 1024;

// Clients that each read the largest render and stay connected leave no reply behind on the
// server; another client is served once they left.
TEST(PlavexClients, LargeRendersOfClientsThatStayKeepTheServerSmall) {
  OwnServer own({"-c", "64"});
  ASSERT_TRUE(own.ready()) << own.server->log();
  const std::string url = writeTemplate("big.html", blockTemplate());
  auto renderLargest = [&](TcpClient& client) {
    ASSERT_EQ(requestReply(client, loadTemplateRequest(url, {}, 20000)), "0");
    ASSERT_TRUE(client.send(renderRequest(4096, 3072, {})));
    ASSERT_EQ(client.readRenderReply(4096, 3072, 120000).size(), renderReplySize(4096, 3072));
  };
  {
    TcpClient first;  // the engine's own first-use memory is not the clients'
    own.connect(first);
    renderLargest(first);
  }
  const long before = residentKb(own.server->process().pid());
  std::vector<std::unique_ptr<TcpClient>> clients;
  for (int i = 0; i < 40; ++i) {
    clients.push_back(std::make_unique<TcpClient>());
    own.connect(*clients.back());
    renderLargest(*clients.back());
  }
  const long after = residentKb(own.server->process().pid());
  ASSERT_GT(before, 0);
  std::cout << "resident before " << before / 1024 << " MB, with 40 clients " << after / 1024 << " MB\n";
  EXPECT_LT(after - before, kManyClientsGrowthBoundKb) << "grew by " << (after - before) / 1024 << " MB";
  clients.clear();
  TcpClient later;
  own.connect(later);
  EXPECT_EQ(requestReply(later, renderRequest(8, 8, {})), kNoTemplateReply) << own.server->log();
  EXPECT_EQ(own.server->stop(SIGTERM), 0) << own.server->log();
}

// Past the limit a connection is closed at once and logged; a place that frees up serves the
// next client.
TEST(PlavexClients, ConnectionsPastTheLimitAreClosedAndLogged) {
  OwnServer own({"-c", "2"});
  ASSERT_TRUE(own.ready()) << own.server->log();
  TcpClient first, second, past, next;
  own.connect(first);
  own.connect(second);
  EXPECT_EQ(requestReply(first, renderRequest(8, 8, {})), kNoTemplateReply);
  EXPECT_EQ(requestReply(second, renderRequest(8, 8, {})), kNoTemplateReply);
  own.connect(past);
  EXPECT_TRUE(past.closedByPeer(30000));
  EXPECT_TRUE(
      own.server->logged("Plavex::handle_accept(): refused a connection: 2 clients are served (at most 2)"))
      << own.server->log();
  first.close();
  ASSERT_TRUE(own.server->logged("Plavex: a client left, 1 of 2 places taken")) << own.server->log();
  own.connect(next);
  EXPECT_EQ(requestReply(next, renderRequest(8, 8, {})), kNoTemplateReply) << own.server->log();
  EXPECT_EQ(requestReply(second, renderRequest(8, 8, {})), kNoTemplateReply);
  EXPECT_EQ(own.server->stop(SIGTERM), 0) << own.server->log();
}

// A template whose script never ends holds the window thread. Connections are still taken and
// refused past the limit meanwhile, and the server ends by force 3 s after its signal, with its
// own exit code and a line that names the load the script runs in.
TEST(PlavexScript, EndlessScriptHoldsNeitherConnectionsNorTheEnd) {
  OwnServer own({"-c", "2"});
  ASSERT_TRUE(own.ready()) << own.server->log();
  TcpClient looping, waiting;
  std::string url;
  ASSERT_NO_FATAL_FAILURE(holdWindowThread(own, looping, waiting, &url));
  for (int i = 0; i < 3; ++i) {
    TcpClient past;
    own.connect(past);
    EXPECT_TRUE(past.closedByPeer(30000)) << i;
  }
  const auto signalled = std::chrono::steady_clock::now();
  EXPECT_EQ(own.server->stop(SIGTERM), kExitNotEndedInTime) << own.server->log();
  std::cout << "ended "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     signalled)
                   .count()
            << " ms after its signal\n";
  EXPECT_NE(
      own.server->log().find("Plavex: not ended 3 s after it was told to end, running: no request; loads "
                             "under way: the load of " +
                             url + " (exit code 2)\n"),
      std::string::npos)
      << own.server->log();
}

// How long the server takes to end once its window thread is stuck: the 30 s it waits, and what a
// loaded machine may add.
constexpr int kStuckBoundMs = 30000 + 90000;

// A script that never ends holds the window thread for good, wherever it runs: the server ends
// with its own exit code and one line naming what ran, so that a supervisor can start it anew,
// also while a flood of requests that cannot be read keeps the I/O thread busy. A render whose
// script takes long but ends is served, and that server goes on; so does the server of a client
// that left a page whose unload handler never ends, since no script of a client runs once it left.
TEST(PlavexScript, ScriptThatNeverEndsEndsTheServerWithItsOwnCode) {
  Display display;
  ASSERT_TRUE(display.ready());
  enum Then { kNothing, kRender, kLeave };
  const struct {
    const char* name;
    const char* script;
    bool loads;          // the load is answered
    Then then;           // what the client does after its load
    const char* named;   // what the line names as running ("{url}": the template); null: not stuck
    bool flood = false;  // clients send unreadable requests meanwhile, as fast as they can
  } cases[] = {
      {"at load", "for(;;){}", false, kNothing, "no request; loads under way: the load of {url}"},
      {"at load, in a flood", "for(;;){}", false, kNothing, "no request; loads under way: the load of {url}",
       true},
      {"from a timer", "window.onload = function() { setTimeout(function() { for(;;){} }, 500); };", true,
       kNothing, "no request (a template's script, run from a timer or an event)"},
      {"in a render", "function setArguments(a) { for(;;){} }", true, kRender, "a render (8 x 8) of {url}"},
      {"from onunload after its client left", "window.onunload = function() { for(;;){} };", true, kLeave,
       nullptr},
      {"a long render that ends",
       "function setArguments(a) { var end = Date.now() + 10000; while (Date.now() < end) {} }", true,
       kRender, nullptr},
  };
  std::vector<std::unique_ptr<Server>> servers;
  std::vector<std::unique_ptr<TcpClient>> clients;
  std::vector<std::string> urls;
  for (const auto& c : cases) {
    servers.push_back(std::make_unique<Server>(display));
    urls.push_back(
        writeTemplate(std::string("never-") + std::to_string(urls.size()) + ".html",
                      std::string("<html><body style='margin:0'><div style='width:800px;height:480px'>"
                                  "</div><script>") +
                          c.script + "</script></body></html>"));
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    Server& server = *servers[i];
    ASSERT_TRUE(server.logged("Plavex::start_accept(): 1 renderers")) << c.name << "\n" << server.log();
    clients.push_back(std::make_unique<TcpClient>());
    TcpClient& client = *clients.back();
    ASSERT_TRUE(client.connect("127.0.0.1", server.port())) << c.name;
    ASSERT_TRUE(client.send(loadTemplateRequest(urls[i], {}, 20000))) << c.name;
    if (c.loads) {
      EXPECT_EQ(client.read(0), "0") << c.name << "\n" << server.log();
    }
    if (c.then == kRender) client.send(renderRequest(8, 8, {{"a", "1"}}));
    if (c.then == kLeave) client.close();
  }
  std::atomic<bool> flooding{true};
  std::vector<std::thread> flood;
  for (size_t i = 0; i < std::size(cases); ++i)
    if (cases[i].flood)
      flood.emplace_back([&flooding, port = servers[i]->port()] {
        while (flooding) {
          TcpClient client;
          if (!client.connect("127.0.0.1", port) ||
              !client.send("L22 serialization::archive 11 0 0 4000000000 file:"))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      });
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    Server& server = *servers[i];
    if (!c.named && c.then == kLeave) {
      // Its page went with the client, unload handler unrun: the next client is served.
      TcpClient next;
      ASSERT_TRUE(next.connect("127.0.0.1", server.port())) << c.name;
      EXPECT_EQ(requestReply(next, renderRequest(8, 8, {})), kNoTemplateReply) << c.name << "\n"
                                                                               << server.log();
      EXPECT_EQ(server.stop(SIGTERM), 0) << c.name << "\n" << server.log();
      continue;
    }
    if (!c.named) {
      EXPECT_EQ(clients[i]->readRenderReply(8, 8, 60000).size(), renderReplySize(8, 8)) << c.name;
      continue;
    }
    EXPECT_EQ(server.process().wait(kStuckBoundMs), kExitWindowStuck) << c.name << "\n" << server.log();
    std::string named = c.named;
    if (named.find("{url}") != std::string::npos) named.replace(named.find("{url}"), 5, urls[i]);
    const std::string log = server.log();
    const size_t line = log.find("Plavex: the window thread is stuck (");
    if (line == std::string::npos) {
      ADD_FAILURE() << c.name << ": no line\n" << log;
      continue;
    }
    EXPECT_NE(log.find("), running: " + named + " (exit code 3)\n", line), std::string::npos)
        << c.name << "\n"
        << log.substr(line);
  }
  flooding = false;
  for (auto& t : flood) t.join();
  // The server of the long render, still there after the others ended, goes on serving.
  const size_t last = std::size(cases) - 1;
  ASSERT_TRUE(servers[last]->process().running()) << servers[last]->log();
  EXPECT_EQ(requestReply(*clients[last], hitTestRequest(8, 8, 1, 1, {})), "0") << servers[last]->log();
  EXPECT_EQ(servers[last]->stop(SIGTERM), 0) << servers[last]->log();
}

// Addresses: numeric IPv6 ones are served too; anything else is refused with its reason on
// standard error before anything listens, also where there is no tray to show it. The check for
// a server already there looks where this one would listen.
TEST(PlavexCommandLine, AddressesAndRefusedCommandLines) {
  Display display;
  ASSERT_TRUE(display.ready());
  Display trayless(false);
  ASSERT_TRUE(trayless.ready());
  const struct {
    std::vector<std::string> args;  // "PORT" stands for the port; without it "-p PORT" is added
    const char* reason;             // null: served
    const char* client;             // the address a client connects to when served
    const char* taken;              // where something else listens at the port already, or null
    bool tray;
  } cases[] = {
      {{"-b", "::1"}, nullptr, "::1", nullptr, true},
      {{}, nullptr, "::ffff:127.0.0.1", nullptr, true},  // a dual-stack client of the IPv4 server
      {{"-b", "::1"}, nullptr, "::1", "127.0.0.1", true},
      {{"-b", "localhost"}, "-b localhost: not a numeric IPv4 or IPv6 address", nullptr, nullptr, true},
      {{"-b", "127.0.0.256"}, "-b 127.0.0.256: not a numeric IPv4 or IPv6 address", nullptr, nullptr, true},
      {{"-c", "0"}, "-c 0: not a number from 1 to 1024", nullptr, nullptr, true},
      {{"-c", "many"}, "-c many: not a number from 1 to 1024", nullptr, nullptr, true},
      {{"-p", "1023"}, "-p 1023: not a number from 1024 to 65535", nullptr, nullptr, true},
      {{"-p", "PORT", "-t"}, "-t needs a value", nullptr, nullptr, true},
      {{"-p", "PORT", "-b"}, "-b needs a value", nullptr, nullptr, true},
      {{"-p", "PORT", "-c"}, "-c needs a value", nullptr, nullptr, true},
      {{"-p", "PORT", "-x"}, "-x: unknown option", nullptr, nullptr, true},
      {{"-p", "PORT", "-x"}, "-x: unknown option", nullptr, nullptr, false},
      {{"-p", "1023"}, "-p 1023: not a number from 1024 to 65535", nullptr, nullptr, false},
  };
  for (const auto& c : cases) {
    const orva_test::ReservedPort held;
    const uint16_t port = held.port();
    std::vector<std::string> args = c.args;
    bool portGiven = false;
    for (auto& a : args)
      if (a == "PORT") a = std::to_string(port), portGiven = true;
    if (!portGiven && (args.empty() || args[0] != "-p"))
      args.insert(args.end(), {"-p", std::to_string(port)});
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    std::unique_ptr<SilentServer> other;
    if (c.taken) {
      other = std::make_unique<SilentServer>(c.taken, port);
      ASSERT_TRUE(other->listening()) << c.taken;
    }
    Server server(c.tray ? display : trayless, args);
    if (!c.reason) {
      TcpClient client;
      if (!server.logged("Plavex::start_accept(): 1 renderers") || !client.connect(c.client, port)) {
        ADD_FAILURE() << shown << "not served\n" << server.log();
        continue;
      }
      EXPECT_EQ(requestReply(client, renderRequest(8, 8, {})), kNoTemplateReply) << server.log();
      EXPECT_EQ(server.stop(SIGTERM), 0) << server.log();
      continue;
    }
    EXPECT_EQ(server.process().wait(60000), 1) << shown << "\n" << server.log();
    EXPECT_NE(server.log().find(std::string("Plavex: ") + c.reason + "\n"), std::string::npos)
        << shown << "\n"
        << server.log();
    EXPECT_NE(server.log().find("Options:"), std::string::npos) << server.log();
    EXPECT_EQ(server.log().find("Plavex: listening on"), std::string::npos) << server.log();
  }
}

}  // namespace plavex_test
}  // namespace
