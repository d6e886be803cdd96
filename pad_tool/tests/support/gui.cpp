#include "gui.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <cstdlib>

namespace pad_test {

QApplication& App() {
  static int argc = 1;
  static char name[] = "pad_tool_test";
  static char* argv[] = {name, nullptr};
  // Kept to the end of the process: destroying it among the exit handlers finds Qt half gone.
  static QApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(argc, argv);
  }();
  return *app;
}

namespace {

QObject& waits() {
  static QObject* holder = new QObject(&App());
  return *holder;
}

}  // namespace

void CancelWaits() {
  for (QTimer* timer : waits().findChildren<QTimer*>()) {
    timer->stop();
    timer->deleteLater();
  }
}

void WhenModal(const std::function<bool(QWidget*)>& match, const std::function<void(QWidget*)>& act) {
  auto* timer = new QTimer(&waits());
  QObject::connect(timer, &QTimer::timeout, [timer, match, act] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || !match(modal)) return;
    timer->stop();
    timer->deleteLater();
    act(modal);
  });
  timer->start(5);
}

void WhenPopup(const std::function<void(QWidget*)>& act) {
  auto* timer = new QTimer(&waits());
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    QWidget* popup = QApplication::activePopupWidget();
    if (!popup || !popup->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    act(popup);
  });
  timer->start(5);
}

bool ProcessUntil(const std::function<bool()>& done) {
  // Bounded by time, not by rounds: a round with nothing to do returns at once, so a count of
  // rounds is no wait at all on a busy machine.
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > 20000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

}  // namespace pad_test

// Fontconfig keeps caches it never frees; that is no leak of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
