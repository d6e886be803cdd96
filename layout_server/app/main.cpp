// Plavex: renders display layouts for clients over TCP; lives in the system tray.
#include <QFileInfo>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <climits>
#include <csignal>
#include <exception>
#include <iostream>
#include <memory>

#include "LeakCheck.h"
#include "Plavex.h"
#include "PlavexApp.h"
#include "SignalPipe.h"
#include "layout_server/CommandLine.h"
#include "layout_server/WindowActivity.h"

static int run(int argc, char** argv) {
  Q_INIT_RESOURCE(Plavex);
  // The pages' network managers, kept for the next clients, would each look at the network's
  // interfaces every 10 s: nothing here uses what they find, and out of descriptors the look
  // finds the network gone.
  if (!qEnvironmentVariableIsSet("QT_BEARER_POLL_TIMEOUT"))
    qputenv("QT_BEARER_POLL_TIMEOUT", QByteArray::number(INT_MAX));
  PlavexApp app(argc, argv);
  app.installNativeEventFilter(&app);
  QObject::connect(&app, &PlavexApp::forceQuit, &app, &PlavexApp::onforceQuit);
  SignalPipe closeRequests;
  QObject::connect(&closeRequests, &SignalPipe::closeRequested, &app, &PlavexApp::forceQuit);

  // The reason goes to standard error whether or not a tray can show it too.
  const std::string invalid = commandLineError(argc, argv);
  if (!invalid.empty()) std::cerr << "Plavex: " << invalid << "\n" << usageText(argc, argv) << "\n";
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    if (!invalid.empty()) return 1;
    QMessageBox::critical(nullptr, QCoreApplication::applicationName(),
                          QObject::tr("I couldn't detect any system tray on this system."));
    return 1;
  }
  QApplication::setQuitOnLastWindowClosed(false);

  // Nothing listens before the whole command line is read.
  const uint16_t port = invalid.empty() ? parseCommandLine(argc, argv) : 0;
  const auto bindAddress = parseBindAddress(argc, argv);
  if (isServerListening(port, bindAddress)) {
    std::cerr << "Plavex: a server already listens on " << bindAddress << " port " << port << "\n";
    return 1;
  }
  std::unique_ptr<Plavex> window;
  try {
    window = std::make_unique<Plavex>(port, bindAddress, parseTemplateFolder(argc, argv),
                                      parseMaxClients(argc, argv));
  } catch (const std::exception& e) {
    std::cerr << "Plavex: " << e.what() << "\n";
    return 1;
  }
  app.setMainWindow(window.get());
  window->setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  int result = 1;
  if (port != 0) {
    result = app.exec();
  } else {
    window->showMessage("Command line parameter is invalid",
                        QString::fromLatin1(usageText(argc, argv).c_str()), QSystemTrayIcon::Critical);
  }
  closeRequests.endBegun();
  const WindowActivity shutdown(WindowActivity::kRunning, "the server's shutdown");
  app.setMainWindow(nullptr);
  window.reset();
  return result;
}

int main(int argc, char** argv) {
  // A client that went away must fail the write, not end the server.
  std::signal(SIGPIPE, SIG_IGN);
  int result = 1;
  try {
    result = run(argc, argv);
  } catch (...) {
  }
  checkLeaksOutsideTheGrace();
  return result;
}
