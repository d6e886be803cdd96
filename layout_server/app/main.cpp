// Plavex: renders display layouts for clients over TCP; lives in the system tray.
#include <QFileInfo>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <csignal>
#include <exception>
#include <memory>

#include "Plavex.h"
#include "PlavexApp.h"
#include "SignalPipe.h"
#include "layout_server/CommandLine.h"

static int run(int argc, char** argv) {
  Q_INIT_RESOURCE(Plavex);
  PlavexApp app(argc, argv);
  app.installNativeEventFilter(&app);
  QObject::connect(&app, &PlavexApp::forceQuit, &app, &PlavexApp::onforceQuit);
  SignalPipe closeRequests;
  QObject::connect(&closeRequests, &SignalPipe::closeRequested, &app, &PlavexApp::forceQuit);

  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    QMessageBox::critical(nullptr, QCoreApplication::applicationName(),
                          QObject::tr("I couldn't detect any system tray on this system."));
    return 1;
  }
  QApplication::setQuitOnLastWindowClosed(false);

  const uint16_t port = parseCommandLine(argc, argv);
  if (isServerListening(port)) return 1;
  std::unique_ptr<Plavex> window;
  try {
    window = std::make_unique<Plavex>(port, parseBindAddress(argc, argv), parseTemplateFolder(argc, argv));
  } catch (const std::exception&) {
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
  app.setMainWindow(nullptr);
  window.reset();
  return result;
}

int main(int argc, char** argv) {
  // A client that went away must fail the write, not end the server.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return run(argc, argv);
  } catch (...) {
    return 1;
  }
}
