#include "PlavexApp.h"

#include "Plavex.h"

PlavexApp::PlavexApp(int& argc, char** argv) : QApplication(argc, argv) {}

// On X11 the title bar's close reaches the window as a close event (it hides to the tray), and a
// close request from another program comes as a signal through the signal pipe: no native
// message needs taking here.
bool PlavexApp::filterMessage(void*, long*) {
  return false;
}

bool PlavexApp::nativeEventFilter(const QByteArray&, void* message, long* result) {
  auto* app = static_cast<PlavexApp*>(QCoreApplication::instance());
  return app->filterMessage(message, result);
}

void PlavexApp::onforceQuit() {
  if (m_mainWindow) m_mainWindow->removeTrayIcon();
  quit();
}
