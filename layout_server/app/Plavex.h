#pragma once
// The server window: a small dialog kept hidden, a tray icon with its menu, and the network
// side (listening socket, I/O thread, one renderer handler per connection). The I/O thread
// accepts, refuses, reads and writes without ever waiting for the GUI thread.
#include <QDialog>
#include <QSystemTrayIcon>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "layout_server/CommandLine.h"

class AboutDialog;
class LayoutRendererHandler;
class PlavexConnection;
class QAction;
class QMenu;
class WindowWatch;

class Plavex : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kIoPollIntervalMs = 1;
  static constexpr int kBalloonMs = 10000;

  // Throws std::runtime_error naming the failed step of opening the listening socket. Port 0
  // (an invalid command line) builds the window alone, with nothing listening. On a loopback
  // address only connections of the server's own user are served; local templates come from
  // anywhere there unless a template folder is given, and elsewhere only from under it. At most
  // maxClients clients are served at once; further connections are closed at once.
  Plavex(uint16_t port, const std::string& bindAddress, const std::string& templateFolder = {},
         int maxClients = kDefaultMaxClients);
  ~Plavex() override;

  // GUI thread only.
  void showMessage(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon);
  // Any thread: showMessage, run later on the GUI thread.
  void postMessage(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon);
  void removeTrayIcon();
  void setVisible(bool shown) override;

  // Shutdown has begun: hand-overs may be dropped and nothing new is started.
  bool stopping() const { return m_stopping.load(); }
  // A connection ended (I/O thread); its handler is deleted on the GUI thread.
  void releaseRenderer(LayoutRendererHandler* handler);
  // A client that held a place is gone (any thread).
  void clientLeft();

 signals:
  void destroyRenderer(LayoutRendererHandler* handler);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void on_btnAbout_clicked();
  void updateAboutState();
  void on_trayIcon_activated(QSystemTrayIcon::ActivationReason reason);
  void onDestroyRenderer(LayoutRendererHandler* handler);

 private:
  void openAcceptor(const std::string& bindAddress);
  void buildForm();
  void buildTray();
  // I/O thread: a handler (its renderer comes later, on the GUI thread) and the next accept.
  void start_accept();
  void handle_accept(const std::shared_ptr<PlavexConnection>& connection,
                     const boost::system::error_code& error);
  // Whether the client may be served and a place is free; a refusal is logged.
  bool admitted(PlavexConnection& connection);
  bool ownUser(PlavexConnection& connection);
  void ioThread();
  // I/O thread, as it ends: every client's connection is closed.
  void closeConnections();
  void stopServer();

  uint16_t m_port;
  bool m_ownUserOnly = false;
  bool m_localTemplatesRestricted = false;
  QString m_templateFolder;
  std::atomic<bool> m_stopping{false};
  int m_maxClients;
  std::atomic<int> m_clients{0};
  std::unique_ptr<boost::asio::io_context> m_io;
  std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> m_work;
  std::unique_ptr<boost::asio::ip::tcp::acceptor> m_acceptor;
  // Watches the GUI thread from the I/O thread; gone before the I/O service.
  std::unique_ptr<WindowWatch> m_watch;
  std::thread m_ioThread;
  std::mutex m_renderersLock;
  std::vector<LayoutRendererHandler*> m_renderers;
  std::vector<std::weak_ptr<PlavexConnection>> m_connections;  // under m_renderersLock

  AboutDialog* m_about = nullptr;
  QAction* m_aboutAction = nullptr;
  QAction* m_hideAction = nullptr;
  QAction* m_showAction = nullptr;
  QAction* m_quitAction = nullptr;
  QMenu* m_trayMenu = nullptr;
  QSystemTrayIcon* m_trayIcon = nullptr;
};
