/*
 * Runs the window and its listening socket on two threads that meet through queued Qt calls, a few
 * locked lists and the atomic m_stopping. The I/O thread loops from start_accept through
 * handle_accept and back; an admitted connection gets a place number and from then on drives
 * itself, reporting back when it is busy, idle or gone. Handlers stay in m_renderers until they
 * are deleted, while connections are listed only weakly and live by their own pending operations.
 * Shutdown depends on order: the I/O thread is joined first, then handlers go, and the I/O service
 * goes last.
 */
#include "Plavex.h"

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <utility>

#include "AboutDialog.h"
#include "DescriptorLimit.h"
#include "PeerAddress.h"
#include "PlavexConnection.h"
#include "WindowWatch.h"
#include "layout_server/CHtml2Bitmap.h"
#include "layout_server/LayoutRenderer.h"
#include "layout_server/LayoutRendererHandler.h"
#include "platform/debug_output.h"

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

template <class F>
void step(const char* name, F f) {
  boost::system::error_code error;
  f(error);
  if (error) throw boost::system::system_error(error, name);
}

// How long a client may be idle before its place may go to another peer; tests shorten it.
int idleMs() {
  // The whole text must be a positive number that fits an int: "500" gives 500, while "500x", "0"
  // and "-5" all fall back to the default.
  const char* text = std::getenv("ORVA_PLAVEX_IDLE_MS");
  if (!text || !*text) return ClientPlaces::kIdleMs;
  char* end = nullptr;
  const long ms = std::strtol(text, &end, 10);
  return *end == '\0' && ms > 0 && ms <= INT_MAX ? int(ms) : ClientPlaces::kIdleMs;
}

// Failures of the process or the system, not of the connection being accepted.
bool outOfResources(const boost::system::error_code& error) {
  // The errno values below mean something only in the system category; the same number in another
  // category is a different error.
  if (error.category() != boost::system::system_category()) return false;
  const int e = error.value();
  return e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM;
}

}  // namespace

Plavex::Plavex(uint16_t port, const std::string& bindAddress, const std::string& templateFolder,
               int maxClients, int stuckMs, WindowWatch::Stuck stuck)
    : QDialog(nullptr), m_port(port), m_templateFolder(QString::fromStdString(templateFolder)) {
  // openAcceptor comes before the places and pages because it sets m_ownUserOnly, which both
  // depend on. Off loopback, 10 clients give 10 / 4 = 2 places to a peer and one kept for local
  // users; 3 clients give max(1, 0) = 1 to a peer. With a single client none is kept, or no remote
  // host could ever be served.
  if (port != 0) {
    fitDescriptorLimit(maxClients);
    openAcceptor(bindAddress);
  }
  // On loopback every client is the server's own user. Elsewhere one place is kept for this
  // machine's users, which no remote host can take.
  m_places =
      std::make_unique<ClientPlaces>(maxClients, m_ownUserOnly ? maxClients : std::max(1, maxClients / 4),
                                     idleMs(), m_ownUserOnly || maxClients < 2 ? 0 : 1);
  m_localTemplatesRestricted = !templateFolder.empty() || !m_ownUserOnly;
  // As many pages wait as clients may be served at once, so a steady load makes none anew.
  m_pages = std::make_unique<PagePool>(size_t(maxClients),
                                       [restricted = m_localTemplatesRestricted, folder = m_templateFolder] {
                                         // Runs when the pool needs a new page, not here. The flag
                                         // and folder are captured by value, so the pool never
                                         // reads the window's members.
                                         auto renderer = std::make_unique<LayoutRenderer>();
                                         if (restricted) renderer->page().restrictLocalTemplates(folder);
                                         return renderer;
                                       });
  buildForm();

  // The signal is also emitted on the I/O thread; Qt's automatic connection then queues the slot
  // to the window's thread, where a handed-over handler lives.
  connect(this, &Plavex::destroyRenderer, this, &Plavex::onDestroyRenderer);
  if (port != 0) {
    m_watch = std::make_unique<WindowWatch>(*m_io, stuckMs, std::move(stuck));
    // Posted rather than called, so that the spare connection is touched by the I/O thread from
    // the very first accept.
    asio::post(*m_io, [this] { start_accept(); });
    m_ioThread = std::thread([this] { ioThread(); });
  }

  // Must exist before buildTray, which puts its legal text in the tray's tooltip.
  m_about = new AboutDialog(this);
  buildTray();
}

Plavex::~Plavex() {
  // With port 0 there is no I/O service and no thread to join. Otherwise the join has to happen
  // here, since destroying a joinable std::thread ends the process.
  if (m_io) stopServer();
}

void Plavex::openAcceptor(const std::string& bindAddress) {
  m_io = std::make_unique<asio::io_context>();
  // Without this guard a poll that finds no work would mark the service stopped, and later polls
  // would run nothing.
  m_work = std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(m_io->get_executor());
  m_acceptor = std::make_unique<tcp::acceptor>(*m_io);
  m_acceptRetry = std::make_unique<asio::steady_timer>(*m_io);
  boost::system::error_code parseError;
  auto address = asio::ip::make_address(bindAddress, parseError);
  if (parseError) throw boost::system::system_error(parseError, "address");
  // A mapped IPv4 address is served as the IPv4 address it stands for.
  address = unmapped(address);
  m_ownUserOnly = address.is_loopback();
  const tcp::endpoint endpoint(address, m_port);
  step("open", [&](auto& e) { m_acceptor->open(endpoint.protocol(), e); });
  // Has to come before bind to have effect; it lets a restarted server take the port while old
  // connections still linger in TIME_WAIT.
  step("set_option", [&](auto& e) { m_acceptor->set_option(tcp::acceptor::reuse_address(true), e); });
  step("bind", [&](auto& e) { m_acceptor->bind(endpoint, e); });
  step("listen", [&](auto& e) { m_acceptor->listen(asio::socket_base::max_listen_connections, e); });
  const auto bound = m_acceptor->local_endpoint();
  // Brackets keep an IPv6 address's own colons apart from the port, as in "[::1]:5000".
  const std::string shown =
      bound.address().is_v6() ? "[" + bound.address().to_string() + "]" : bound.address().to_string();
  platform::OutputDebugString("Plavex: listening on " + shown + ":" + std::to_string(bound.port()));
}

void Plavex::buildForm() {
  if (objectName().isEmpty()) setObjectName("PlavexClass");
  resize(189, 102);
  setWindowTitle(QCoreApplication::translate("PlavexClass", "Plavex"));
  auto* layout = new QVBoxLayout(this);
  layout->setObjectName("verticalLayout");
  layout->setSpacing(6);
  layout->setContentsMargins(11, 11, 11, 11);
  auto* label = new QLabel(QCoreApplication::translate(
                               "PlavexClass",
                               "A Plavex is used by Orvanta for rendering the display content of supported "
                               "devices by means of layout templates."),
                           this);
  label->setObjectName("label");
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  layout->addWidget(label);
  auto* about = new QPushButton(QCoreApplication::translate("PlavexClass", "About"), this);
  about->setObjectName("btnAbout");
  layout->addWidget(about);
  // The names also fit Qt's connect-by-name scheme; calling connectSlotsByName on this window as
  // well would run the slot twice a click.
  connect(about, &QPushButton::clicked, this, &Plavex::on_btnAbout_clicked);
}

void Plavex::buildTray() {
  m_aboutAction = new QAction(tr("&About Plavex"), this);
  connect(m_aboutAction, &QAction::triggered, this, &Plavex::updateAboutState);
  m_hideAction = new QAction(tr("&Hide"), this);
  connect(m_hideAction, &QAction::triggered, this, &QWidget::hide);
  m_showAction = new QAction(tr("&Show"), this);
  connect(m_showAction, &QAction::triggered, this, &QWidget::showNormal);
  m_quitAction = new QAction(tr("&Quit"), this);
  connect(m_quitAction, &QAction::triggered, qApp, &QCoreApplication::quit);
  QFont bold = m_hideAction->font();
  bold.setBold(true);
  m_hideAction->setFont(bold);
  m_showAction->setFont(bold);

  m_trayMenu = new QMenu(this);
  m_trayMenu->addAction(m_hideAction);
  m_trayMenu->addAction(m_showAction);
  m_trayMenu->addAction(m_aboutAction);
  m_trayMenu->addAction(m_quitAction);
  m_trayIcon = new QSystemTrayIcon(this);
  m_trayIcon->setContextMenu(m_trayMenu);
  connect(m_trayIcon, &QSystemTrayIcon::activated, this, &Plavex::on_trayIcon_activated);

  // Replaces the title from buildForm, and must precede the tooltip, which is built from
  // windowTitle().
  setWindowTitle(tr("Plavex - Port: %1").arg(m_port));
  QIcon icon;
  icon.addFile(":/images/Plavex_little.png", QSize(16, 16));
  icon.addFile(":/images/Plavex_big.png", QSize(256, 256));
  m_trayIcon->setIcon(icon);
  setWindowIcon(icon);
  m_trayIcon->setToolTip(windowTitle() + "\n" + m_about->legalText());
  // The window starts hidden, so only Show is offered; setVisible swaps the two from then on.
  m_hideAction->setVisible(false);
  m_trayIcon->show();
}

void Plavex::showMessage(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon) {
  // The three-argument arg() fills all places in one pass, so a "%1" inside the title or text is
  // left as it is; chained calls would replace it.
  platform::OutputDebugString(
      QString("%1(): '%2: %3'").arg("Plavex::showMessage", title, text).toUtf8().toStdString());
  if (m_trayIcon) m_trayIcon->showMessage(title, text, icon, kBalloonMs);
}

void Plavex::postMessage(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon) {
  int waitMs = 0;
  {
    std::lock_guard<std::mutex> hold(m_postLock);
    // One message is pending from here until showPosted takes it. The first one's text is kept and
    // later ones only raise the count.
    if (m_posted) {
      ++m_folded;
      return;
    }
    m_posted = true;
    m_postedTitle = title;
    m_postedText = text;
    m_postedIcon = icon;
    // A message posted 300 ms after the last one was shown waits 700 ms; after a second or more
    // the difference is negative and the wait is 0.
    const auto next = m_lastShown + std::chrono::milliseconds(kMessageGapMs);
    waitMs = int(std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(next - std::chrono::steady_clock::now())
               .count()));
  }
  // Two steps, because a QTimer needs a thread with a Qt event loop and the I/O thread has none:
  // the queued call reaches the window's thread, and the timer starts there.
  QMetaObject::invokeMethod(
      this, [this, waitMs] { QTimer::singleShot(waitMs, this, &Plavex::showPosted); }, Qt::QueuedConnection);
}

void Plavex::showPosted() {
  QString title, text;
  QSystemTrayIcon::MessageIcon icon;
  int folded = 0;
  {
    // Everything is copied out and the slot freed under the lock, but shown after it, so a posting
    // thread never waits for the tray. A message posted from now on starts a new wait.
    std::lock_guard<std::mutex> hold(m_postLock);
    title = m_postedTitle;
    text = m_postedText;
    icon = m_postedIcon;
    folded = std::exchange(m_folded, 0);
    m_posted = false;
    m_lastShown = std::chrono::steady_clock::now();
  }
  if (folded > 0) text += QString(" (and %1 more since, not shown)").arg(folded);
  showMessage(title, text, icon);
}

void Plavex::removeTrayIcon() {
  delete m_trayIcon;
  // The null pointer is tested elsewhere: showMessage then only logs, and closeEvent really closes
  // the window.
  m_trayIcon = nullptr;
}

void Plavex::setVisible(bool shown) {
  // Show, hide and showNormal all end up here, so the menu follows the window however it is shown.
  // The actions are null until buildTray has run.
  if (m_hideAction) m_hideAction->setVisible(shown);
  if (m_showAction) m_showAction->setVisible(!shown);
  QDialog::setVisible(shown);
}

void Plavex::closeEvent(QCloseEvent* event) {
  if (m_trayIcon && m_trayIcon->isVisible()) {
    QMessageBox::information(this, QCoreApplication::applicationName(),
                             tr("The program will keep running in the system tray. To terminate the program, "
                                "choose <b>Quit</b> in the context menu of the system tray entry."));
    hide();
    // Without this Qt would go on to close the window after it was hidden.
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void Plavex::on_btnAbout_clicked() {
  updateAboutState();
}

void Plavex::updateAboutState() {
  if (!m_about->isVisible()) {
    // exec() runs its own event loop until the dialog closes, so the tray menu still works
    // meanwhile; the disabled action and the visibility test keep a second exec() from starting.
    m_aboutAction->setEnabled(false);
    m_about->exec();
  }
  m_aboutAction->setEnabled(true);
}

void Plavex::on_trayIcon_activated(QSystemTrayIcon::ActivationReason reason) {
  if (reason == QSystemTrayIcon::DoubleClick) setVisible(true);
}

void Plavex::onDestroyRenderer(LayoutRendererHandler* handler) {
  size_t left = 0;
  {
    std::lock_guard<std::mutex> lock(m_renderersLock);
    auto it = std::find(m_renderers.begin(), m_renderers.end(), handler);
    // The pointer is only compared, never followed, so a handler that stopServer has already taken
    // is left alone instead of being deleted twice.
    if (it == m_renderers.end()) return;
    m_renderers.erase(it);
    left = m_renderers.size();
  }
  // Outside the lock: deleting a handler may run events, and one that led back here would block on
  // the mutex this thread already held.
  delete handler;
  platform::OutputDebugString("Plavex::onDestroyRenderer(): " + std::to_string(left) + " renderers");
}

void Plavex::releaseRenderer(LayoutRendererHandler* handler, bool handedOver) {
  // The handler stays in m_renderers or in stopServer's own list, and stopServer deletes it.
  if (m_stopping) return;
  // A connection that ended without a request that was read gives the window thread no work.
  if (handedOver)
    emit destroyRenderer(handler);
  else
    onDestroyRenderer(handler);
}

void Plavex::clientBusy(uint64_t place) {
  m_places->busy(place);
}

void Plavex::clientIdle(uint64_t place) {
  m_places->idle(place);
}

void Plavex::clientLeft(uint64_t place) {
  const int taken = m_places->leave(place);
  if (taken < 0) return;  // its place went to another client before
  platform::OutputDebugString("Plavex: a client left, " + std::to_string(taken) + " of " +
                              std::to_string(m_places->most()) + " places taken");
}

void Plavex::start_accept() {
  if (m_stopping) return;
  if (!m_spare) makeSpare();
  // A refused spare comes back here with its socket closed, as async_accept requires. The
  // callback's copy keeps the connection alive while the accept is pending.
  auto connection = m_spare;
  m_acceptor->async_accept(connection->socket(), [this, connection](const boost::system::error_code& error) {
    handle_accept(connection, error);
  });
}

void Plavex::makeSpare() {
  PagePool* pages = m_pages.get();
  // The client's peer, once it is admitted; the page is taken for it at the first request.
  auto peer = std::make_shared<std::string>();
  // The callbacks share the peer string and read it when called, so a name set at admission still
  // reaches them. The raw pool pointer holds because stopServer deletes the handlers before
  // m_pages is destroyed.
  auto* handler = new LayoutRendererHandler(
      [pages, peer] { return pages->take(*peer); },
      [pages, peer](std::unique_ptr<ILayoutRenderer> page) { pages->give(*peer, std::move(page)); });
  auto connection = std::make_shared<PlavexConnection>(*m_io, handler, this);
  size_t count = 0;
  {
    std::lock_guard<std::mutex> lock(m_renderersLock);
    m_renderers.push_back(handler);
    count = m_renderers.size();
    // Ended connections leave only expired entries behind; clearing them with each new spare keeps
    // the list from growing.
    m_connections.erase(std::remove_if(m_connections.begin(), m_connections.end(),
                                       [](const std::weak_ptr<PlavexConnection>& c) { return c.expired(); }),
                        m_connections.end());
    m_connections.push_back(connection);
  }
  platform::OutputDebugString("Plavex::start_accept(): " + std::to_string(count) + " renderers");
  m_spare = std::move(connection);
  m_sparePeer = std::move(peer);
}

void Plavex::handle_accept(const std::shared_ptr<PlavexConnection>& connection,
                           const boost::system::error_code& error) {
  if (m_stopping) return;
  if (error) {
    acceptFailed(error);
    return;
  }
  m_acceptFailing = false;
  std::string peer;
  if (const uint64_t place = admitted(*connection, peer)) {
    // Read on the window thread only after the first request was handed over.
    *m_sparePeer = std::move(peer);
    // Drops only this reference; the handler's callbacks keep the string. With m_spare empty too,
    // start_accept builds a fresh pair.
    m_sparePeer.reset();
    m_spare.reset();
    connection->begin(place);
  } else {
    connection->close();  // the spare waits for the next client
  }
  start_accept();
}

void Plavex::acceptFailed(const boost::system::error_code& error) {
  if (!outOfResources(error)) {
    // The connection being accepted failed; the next one may well succeed.
    platform::OutputDebugString("Plavex::handle_accept(): accept failed: " + error.message());
    start_accept();
    return;
  }
  // The client stays queued meanwhile; the pause keeps the retries from spinning.
  if (!m_acceptFailing)
    platform::OutputDebugString("Plavex::handle_accept(): accept failed: " + error.message() +
                                "; trying again every " + std::to_string(kAcceptRetryMs) + " ms");
  // Stays set until an accept succeeds, so two seconds of failures, about 20 tries, log one line.
  m_acceptFailing = true;
  m_acceptRetry->expires_after(std::chrono::milliseconds(kAcceptRetryMs));
  m_acceptRetry->async_wait([this](const boost::system::error_code& e) {
    if (!e) start_accept();
  });
}

uint64_t Plavex::admitted(PlavexConnection& connection, std::string& pagePeer) {
  const Peer peer = peerOf(connection.socket());
  const uid_t own = ::geteuid();
  // An empty optional is unequal to any uid, so a connection whose user was not found is refused
  // as well.
  if (m_ownUserOnly && peer.user != own) {
    platform::OutputDebugString(
        "Plavex::handle_accept(): refused a connection of " +
        (peer.user ? "user " + std::to_string(*peer.user) : std::string("an unknown user")) +
        " (serving user " + std::to_string(own) + " only)");
    return 0;
  }
  // Peers that could not be told apart share no page.
  if (peer.known) pagePeer = peer.name;
  const ClientPlaces::Taken taken =
      m_places->take(peer.name, peer.local ? ClientPlaces::Side::kLocal : ClientPlaces::Side::kRemote);
  if (!taken.note.empty()) platform::OutputDebugString("Plavex::handle_accept(): " + taken.note);
  // The newcomer already has its place here; when the closed client's connection ends, clientLeft
  // gets a negative count and logs nothing.
  if (taken.reclaimed) closeClient(taken.reclaimed);
  return taken.place;
}

void Plavex::closeClient(uint64_t place) {
  std::shared_ptr<PlavexConnection> client;
  {
    std::lock_guard<std::mutex> lock(m_renderersLock);
    for (const auto& c : m_connections) {
      auto connection = c.lock();
      if (connection && connection->place() == place) {
        client = std::move(connection);
        break;
      }
    }
  }
  // Closed after the lock is released: if this is the last reference, the connection's destructor
  // can reach m_renderersLock again through releaseRenderer.
  if (client) client->close();
}

void Plavex::ioThread() {
  while (!m_stopping) {
    // poll() runs what is ready and returns without waiting, so m_stopping is seen about every
    // millisecond and stopServer needs nothing to wake the thread.
    m_io->poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(kIoPollIntervalMs));
  }
  closeConnections();
}

void Plavex::closeConnections() {
  std::vector<std::shared_ptr<PlavexConnection>> open;
  {
    std::lock_guard<std::mutex> lock(m_renderersLock);
    // The spare is listed too, so it is closed with the rest. No poll follows, so callbacks still
    // pending are not run but destroyed with the service.
    for (const auto& c : m_connections)
      if (auto connection = c.lock()) open.push_back(connection);
    m_connections.clear();
  }
  for (const auto& connection : open) connection->close();
  m_spare.reset();
  m_sparePeer.reset();
  m_acceptRetry.reset();
}

void Plavex::stopServer() {
  // Set before the join, as the I/O loop ends only on this flag.
  m_stopping = true;
  m_ioThread.join();
  m_watch.reset();
  // Requests not yet served are dropped: what they would answer no one reads any more. Only now
  // has the I/O thread posted its last one.
  {
    std::lock_guard<std::mutex> lock(m_renderersLock);
    for (LayoutRendererHandler* handler : m_renderers)
      QCoreApplication::removePostedEvents(handler, QEvent::MetaCall);
  }
  // Drops queued destroyRenderer calls and waiting tray messages; the handlers those calls named
  // are still in m_renderers and are deleted below.
  QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
  // The handlers go while the I/O service still stands: a request a handler still has keeps its
  // connection, whose socket belongs to the service. A handler's page may run events as it goes,
  // so the list is taken first. Their pages go with them, not to the next client.
  m_pages->close();
  std::vector<LayoutRendererHandler*> handlers;
  {
    std::lock_guard<std::mutex> lock(m_renderersLock);
    // With the member list empty, an onDestroyRenderer run by events during the deletions finds
    // nothing and returns.
    handlers.swap(m_renderers);
  }
  for (LayoutRendererHandler* handler : handlers) delete handler;
  boost::system::error_code ignored;
  m_acceptor->close(ignored);
  m_work.reset();
  m_io->stop();
  // The acceptor refers to the service and so must go before it. Connections that end with the
  // service still call clientLeft and releaseRenderer, which need m_places alive and m_stopping
  // set.
  m_acceptor.reset();
  m_io.reset();  // pending operations and the connections they hold end here
}
