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
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ClientPlaces.h"
#include "WindowWatch.h"
#include "layout_server/CommandLine.h"
#include "layout_server/PagePool.h"

class AboutDialog;
class LayoutRendererHandler;
class PlavexConnection;
class QAction;
class QMenu;

class Plavex : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kIoPollIntervalMs = 1;
  static constexpr int kBalloonMs = 10000;
  // At most one posted tray message is shown in this time; those that come meanwhile are folded
  // into the one waiting, which names how many.
  static constexpr int kMessageGapMs = 1000;
  // An accept that failed for want of descriptors or memory is tried again after this pause.
  static constexpr int kAcceptRetryMs = 100;

  // Throws std::runtime_error naming the failed step of opening the listening socket. Port 0
  // (an invalid command line) builds the window alone, with nothing listening. On a loopback
  // address only connections of the server's own user are served; local templates come from
  // anywhere there unless a template folder is given, and elsewhere only from under it. At most
  // maxClients clients are served at once, on another address at most a quarter of them (at
  // least one) from one peer; further connections are closed at once, unless an idle client can
  // make room (see ClientPlaces). Throws std::runtime_error when maxClients cannot fit in the
  // descriptors the process may open. ORVA_PLAVEX_IDLE_MS, when set, is the idle time in ms after
  // which a client's place may be given up (ClientPlaces::kIdleMs unless set). The window thread's
  // watch takes it for stuck after stuckMs and then calls stuck (null: the process ends).
  Plavex(uint16_t port, const std::string& bindAddress, const std::string& templateFolder = {},
         int maxClients = kDefaultMaxClients, int stuckMs = WindowWatch::kStuckMs,
         WindowWatch::Stuck stuck = nullptr);
  ~Plavex() override;

  // GUI thread only.
  void showMessage(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon);
  // Any thread: showMessage, run later on the GUI thread, at most one in kMessageGapMs. While one
  // waits to be shown the others are counted into it, so a flood of them queues nothing.
  void postMessage(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon);
  void removeTrayIcon();
  void setVisible(bool shown) override;

  // Shutdown has begun: hand-overs may be dropped and nothing new is started.
  bool stopping() const { return m_stopping.load(); }
  // A connection ended (I/O thread). A handler that was handed a request is deleted on the GUI
  // thread; one that never was is still the I/O thread's, and goes at once.
  void releaseRenderer(LayoutRendererHandler* handler, bool handedOver);
  // The client of a place has a request in hand, or waits for its next one (I/O thread).
  void clientBusy(uint64_t place);
  void clientIdle(uint64_t place);
  // The client of a place is gone (any thread).
  void clientLeft(uint64_t place);

 signals:
  void destroyRenderer(LayoutRendererHandler* handler);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void on_btnAbout_clicked();
  void updateAboutState();
  void on_trayIcon_activated(QSystemTrayIcon::ActivationReason reason);
  void onDestroyRenderer(LayoutRendererHandler* handler);
  void showPosted();

 private:
  void openAcceptor(const std::string& bindAddress);
  void buildForm();
  void buildTray();
  // I/O thread: the next accept, into the spare connection. A spare with its handler (whose
  // renderer comes later, on the GUI thread) is made only once the last one was admitted, so a
  // refused connection leaves nothing behind.
  void start_accept();
  void handle_accept(const std::shared_ptr<PlavexConnection>& connection,
                     const boost::system::error_code& error);
  void makeSpare();
  void acceptFailed(const boost::system::error_code& error);
  // The client's place, or 0 when it may not be served or its peer finds no place; a refusal is
  // logged, and so is an idle client closed to make room. The peer is the local user for a
  // connection from any of this host's addresses, otherwise the remote host (remotePeer); it
  // goes to pagePeer too, which stays empty for a peer that could not be told.
  uint64_t admitted(PlavexConnection& connection, std::string& pagePeer);
  // Closes the client that held the place.
  void closeClient(uint64_t place);
  void ioThread();
  // I/O thread, as it ends: every client's connection is closed.
  void closeConnections();
  void stopServer();

  uint16_t m_port;
  bool m_ownUserOnly = false;
  bool m_localTemplatesRestricted = false;
  QString m_templateFolder;
  std::atomic<bool> m_stopping{false};
  std::unique_ptr<ClientPlaces> m_places;
  // GUI thread only: the handlers take their pages from it and give them back.
  std::unique_ptr<PagePool> m_pages;
  std::unique_ptr<boost::asio::io_context> m_io;
  std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> m_work;
  std::unique_ptr<boost::asio::ip::tcp::acceptor> m_acceptor;
  // Watches the GUI thread from the I/O thread; gone before the I/O service.
  std::unique_ptr<WindowWatch> m_watch;
  // I/O thread only.
  std::shared_ptr<PlavexConnection> m_spare;
  // The peer the spare's pages are for, set once it is admitted.
  std::shared_ptr<std::string> m_sparePeer;
  std::unique_ptr<boost::asio::steady_timer> m_acceptRetry;
  bool m_acceptFailing = false;
  std::thread m_ioThread;
  std::mutex m_renderersLock;
  std::vector<LayoutRendererHandler*> m_renderers;
  std::vector<std::weak_ptr<PlavexConnection>> m_connections;  // under m_renderersLock

  // The posted message waiting to be shown, and how many were folded into it.
  std::mutex m_postLock;
  bool m_posted = false;
  int m_folded = 0;
  QString m_postedTitle;
  QString m_postedText;
  QSystemTrayIcon::MessageIcon m_postedIcon = QSystemTrayIcon::NoIcon;
  std::chrono::steady_clock::time_point m_lastShown;

  AboutDialog* m_about = nullptr;
  QAction* m_aboutAction = nullptr;
  QAction* m_hideAction = nullptr;
  QAction* m_showAction = nullptr;
  QAction* m_quitAction = nullptr;
  QMenu* m_trayMenu = nullptr;
  QSystemTrayIcon* m_trayIcon = nullptr;
};
