// The server window under the offscreen platform: its tray menu and tool tip, and shutdown while
// a server thread waits for the GUI thread.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <chrono>
#include <memory>
#include <thread>

#include "AboutDialog.h"
#include "Plavex.h"
#include "RequestWriter.h"
#include "TcpClient.h"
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
  static uint16_t freePort() {
    page_test::SilentServer probe;  // a bound loopback port, released at once
    return uint16_t(std::stoi(probe.url("").substr(std::string("http://127.0.0.1:").size())));
  }

  int argc_ = 1;
  char name_[7] = "Plavex";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

TEST_F(Window, TrayMenuAndToolTip) {
  Plavex window(freePort(), "127.0.0.1");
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
  for (int i = 0; i < 3; ++i) Plavex window(freePort(), "127.0.0.1");
}

// A client's request is handed over while the GUI thread is already shutting down: the
// hand-over is dropped, the client gets no reply and the connection closes.
TEST_F(Window, EndsWithARequestPending) {
  const uint16_t port = freePort();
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

}  // namespace
