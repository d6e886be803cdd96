// The server window under the offscreen platform: its tray menu and tool tip, shutdown while a
// server thread waits for the GUI thread, and the window thread's watch under a flood of work.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AboutDialog.h"
#include "Plavex.h"
#include "RequestWriter.h"
#include "TcpClient.h"
#include "layout_server/CommandLine.h"
#include "orva_test/env.h"
#include "orva_test/reserved_port.h"
#include "page_fixture.h"

// Outside any namespace: the macro declares the resource's initialiser where it stands.
static void initResources() {
  Q_INIT_RESOURCE(Plavex);
}

namespace {

class Window : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { page_test::useOffscreenPlatform(); }
  void SetUp() override {
    initResources();
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

  // Runs the GUI thread's events until the server has its first handler.
  static void serveEvents(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  static QStringList visibleEntries(Plavex& window) {
    QStringList entries;
    for (QAction* a : window.findChild<QMenu*>()->actions())
      if (a->isVisible()) entries << a->text();
    return entries;
  }
  // Runs the GUI thread's events until done() holds or the bound passed.
  template <class Done>
  static void serveEventsUntil(Done done, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done() && std::chrono::steady_clock::now() < end)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }

  int argc_ = 1;
  char name_[7] = "Plavex";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

TEST_F(Window, TrayMenuAndToolTip) {
  const orva_test::ReservedPort port;
  Plavex window(port.port(), "127.0.0.1");
  EXPECT_EQ(visibleEntries(window), (QStringList{"&Show", "&About Plavex", "&Quit"}));
  window.setVisible(true);
  EXPECT_EQ(visibleEntries(window), (QStringList{"&Hide", "&About Plavex", "&Quit"}));
  window.setVisible(false);
  EXPECT_EQ(visibleEntries(window), (QStringList{"&Show", "&About Plavex", "&Quit"}));

  auto* tray = window.findChild<QSystemTrayIcon*>();
  ASSERT_NE(tray, nullptr);
  const QString title = window.windowTitle();
  EXPECT_TRUE(title.startsWith("Plavex - Port: ")) << title.toStdString();
  EXPECT_EQ(tray->toolTip(), title + "\n" + window.findChild<AboutDialog*>()->legalText());
  window.removeTrayIcon();
  EXPECT_EQ(window.findChild<QSystemTrayIcon*>(), nullptr);
}

// The invalid-command-line path: the window goes before the event loop ever ran, while the
// accept thread waits in its hand-over.
TEST_F(Window, EndsBeforeTheEventLoopRan) {
  for (int i = 0; i < 3; ++i) {
    const orva_test::ReservedPort port;
    Plavex window(port.port(), "127.0.0.1");
  }
}

// A client's request is handed over while the GUI thread is already shutting down: the
// hand-over is dropped, the client gets no reply and the connection closes.
TEST_F(Window, EndsWithARequestPending) {
  const orva_test::ReservedPort held;
  const uint16_t port = held.port();
  auto window = std::make_unique<Plavex>(port, "127.0.0.1");
  plavex_client::TcpClient client;
  ASSERT_TRUE(client.connect("127.0.0.1", port));
  serveEvents(500);  // first handler created, accept armed, connection started
  ASSERT_TRUE(client.send(plavex_client::renderRequest(8, 8, {})));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the I/O thread parks in its emit
  window.reset();
  EXPECT_TRUE(client.closedByPeer(10000));
}

TEST_F(Window, BindFailureNamesTheStep) {
  page_test::SilentServer taken;
  const uint16_t port = uint16_t(std::stoi(taken.url("").substr(std::string("http://127.0.0.1:").size())));
  try {
    Plavex window(port, "127.0.0.1");
    ADD_FAILURE() << "bound a taken port";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("bind: ", 0), 0u) << e.what();
  }
  try {
    Plavex window(port, "not-an-address");
    ADD_FAILURE() << "bound a bad address";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("address: ", 0), 0u) << e.what();
  }
}

// The window thread's watch with a short limit, its report kept instead of ending the process.
class ShortWatch {
 public:
  static constexpr int kStuckMs = 2000;
  WindowWatch::Stuck stuck() {
    return [this](const std::string& reason) {
      std::lock_guard<std::mutex> hold(lock_);
      reason_ = reason;
    };
  }
  std::string report() {
    std::lock_guard<std::mutex> hold(lock_);
    return reason_;
  }

 private:
  std::mutex lock_;
  std::string reason_;
};

// Standard error (the debug output turned on) into a file while it lives.
class DebugCapture {
 public:
  DebugCapture() : path_(orva_test::SubDir("window") + "/debug.log") {
    ::setenv("ORVA_DEBUG_OUTPUT", "1", 1);
    saved_ = ::dup(STDERR_FILENO);
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~DebugCapture() { restore(); }
  // Ends the capture; what was written.
  std::string text() {
    restore();
    std::stringstream all;
    all << std::ifstream(path_).rdbuf();
    return all.str();
  }
  static size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
    ::unsetenv("ORVA_DEBUG_OUTPUT");
  }
  std::string path_;
  int saved_ = -1;
};

// The most handlers the debug output counted at once.
int mostRenderers(const std::string& log) {
  int most = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find("(): ");
    if (line.rfind("Plavex::", 0) == 0 && at != std::string::npos &&
        line.find(" renderers") != std::string::npos)
      most = std::max(most, std::atoi(line.c_str() + at + 4));
  }
  return most;
}

// Clients of their own that connect, send a request that cannot be read and close, as fast as
// they can, for several times the watch's limit. The server runs on and answers another client
// meanwhile; the tray shows a few warnings, each counting those folded into it, not one per
// request; and the flood's connections leave the window thread no handler to delete.
TEST_F(Window, FloodOfUnreadableRequestsKeepsTheServerServing) {
  constexpr auto kFlood = std::chrono::milliseconds(ShortWatch::kStuckMs * 6);
  const orva_test::ReservedPort held;
  const uint16_t port = held.port();
  ShortWatch watch;
  DebugCapture capture;
  // Room enough that the other client is not refused for want of a place.
  auto window = std::make_unique<Plavex>(port, "127.0.0.1", "", 256, ShortWatch::kStuckMs, watch.stuck());
  serveEvents(300);
  const std::string unreadable = "L22 serialization::archive 11 0 0 4000000000 file:";
  std::atomic<bool> flooding{true};
  std::atomic<long> sent{0};
  std::vector<std::thread> flood;
  for (int i = 0; i < 3; ++i)
    flood.emplace_back([&] {
      while (flooding) {
        plavex_client::TcpClient client;
        if (client.connect("127.0.0.1", port) && client.send(unreadable)) ++sent;
      }
    });
  // Another client, once the flood has run for two limits, while it goes on.
  std::atomic<bool> answered{false}, over{false};
  std::string reply;  // the other thread's until it is over
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(ShortWatch::kStuckMs * 2));
    plavex_client::TcpClient client;
    if (client.connect("127.0.0.1", port) && client.send(plavex_client::renderRequest(8, 8, {}))) {
      reply = client.read(0, 60000);
      answered = flooding.load();
    }
    over = true;
  });
  const auto start = std::chrono::steady_clock::now();
  serveEventsUntil([] { return false; }, kFlood);
  // The flood goes on until the other client is done (a busy machine may take a while over it), so
  // an answer that comes only once the flood is over still fails.
  serveEventsUntil([&] { return over.load(); }, std::chrono::seconds(60));
  flooding = false;
  for (auto& t : flood) t.join();
  serveEventsUntil([&] { return over.load(); }, std::chrono::seconds(90));
  other.join();
  serveEvents(2000);  // the last warning folded shows
  const long seconds = long(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count());
  window.reset();
  const std::string log = capture.text();
  EXPECT_EQ(watch.report(), "");
  EXPECT_EQ(reply, "1render() failed: The page is not available. (no URL set)");
  EXPECT_TRUE(answered) << "answered only after the flood";
  const size_t shown =
      DebugCapture::count(log, "Plavex::showMessage(): 'tcpReadHandler error: input stream error");
  std::cout << sent << " unreadable requests in " << seconds << " s, " << shown << " tray warnings shown\n";
  ASSERT_GT(sent, 100);
  EXPECT_GE(shown, 1u);
  EXPECT_LE(shown, size_t(seconds) + 2) << log.substr(0, 4000);
  EXPECT_GE(DebugCapture::count(log, " more since, not shown)'"), 1u) << log.substr(0, 4000);
  EXPECT_LE(mostRenderers(log), 8) << "handlers piled up";
}

// Many clients' hit tests of a page whose script takes a while, each well under the watch's
// limit: queued together they are one long run of work, but the window thread is not stuck.
TEST_F(Window, QueuedRequestsEachShortDoNotAddUpToSilence) {
  constexpr int kClients = 14;
  constexpr int kScriptMs = ShortWatch::kStuckMs * 3 / 20;
  const std::string url = page_test::fileUrl(page_test::writeFile(
      "slow-hit.html",
      "<html><body style='margin:0'><div id='all' style='width:800px;height:480px'></div>"
      "<script>function setArguments(a) { var end = Date.now() + " +
          std::to_string(kScriptMs) + "; while (Date.now() < end) {} }</script></body></html>"));
  const orva_test::ReservedPort held;
  const uint16_t port = held.port();
  ShortWatch watch;
  auto window = std::make_unique<Plavex>(port, "127.0.0.1", "", kDefaultMaxClients, ShortWatch::kStuckMs,
                                         watch.stuck());
  std::vector<std::unique_ptr<plavex_client::TcpClient>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<plavex_client::TcpClient>());
    ASSERT_TRUE(clients.back()->connect("127.0.0.1", port));
  }
  // Loaded one by one, then every client asks again as soon as it has its answer.
  std::atomic<int> loaded{0}, rounds{0}, wrong{0};
  std::atomic<bool> asking{true};
  std::vector<std::thread> askers;
  for (auto& c : clients)
    askers.emplace_back([&, client = c.get()] {
      client->send(plavex_client::loadTemplateRequest(url, {}, 20000));
      if (client->read(0, 60000) != "0") ++wrong;
      ++loaded;
      while (loaded < kClients) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      while (asking) {
        client->send(plavex_client::hitTestRequest(800, 480, 10, 10, {{"a", "1"}}));
        if (client->read(0, 60000) != "0all") ++wrong;
        ++rounds;
      }
    });
  serveEventsUntil([&] { return rounds >= kClients * 4 || !watch.report().empty(); },
                   std::chrono::seconds(120));
  asking = false;
  serveEventsUntil([&] { return false; }, std::chrono::milliseconds(kScriptMs * kClients * 2));
  for (auto& t : askers) t.join();
  window.reset();
  EXPECT_EQ(watch.report(), "");
  EXPECT_EQ(wrong, 0);
  EXPECT_GE(rounds, kClients * 4);
}

}  // namespace
