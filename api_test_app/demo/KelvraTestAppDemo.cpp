// Runs the real KelvraTestApp window through one session against a module (opened by its path)
// under the display it is given: open, device list, callbacks, an acquisition whose final image
// is shown; then saves a picture of the window. Prints each step's status line.
//   KelvraTestAppDemo <module path> <screenshot.png> <final width> <final height>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <cstdio>
#include <functional>

#include "api_test_app/KelvraTestApp.h"

namespace {

bool runUntil(const std::function<bool()>& done, int boundMs) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > boundMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

void pause(int ms) { runUntil([] { return false; }, ms); }

void step(KelvraTestApp& w, QAbstractButton* button) {
  button->click();
  pause(150);
  std::printf("  %-36s %s\n", button->text().toUtf8().constData(),
              w.statusBar()->currentMessage().toUtf8().constData());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <module> <screenshot.png> <width> <height>\n", argv[0]);
    return 2;
  }
  QApplication app(argc, argv);
  QString module = QString::fromLocal8Bit(argv[1]);
  QSize finalSize(QString(argv[3]).toInt(), QString(argv[4]).toInt());
  // The window loads the module it remembers, as at any start.
  KelvraTestApp::writeSetting("MODULE", "KelvraModuleName", module);
  auto* w = new KelvraTestApp;
  w->show();
  pause(300);
  std::printf("  start-up: %s\n", w->statusBar()->currentMessage().toUtf8().constData());
  Ui_KelvraTestAppClass& u = w->ui;
  if (!w->module() || !w->module()->IsLoaded()) return 1;

  step(*w, u.BtnRegisterGenericCallbacks);
  step(*w, u.BtnKelvOpen);
  step(*w, u.BtnKelvGetAPIProperties);
  step(*w, u.BtnKelvGetDeviceCount);
  step(*w, u.BtnKelvGetDevicesInfo);
  u.tabWidget->setCurrentWidget(u.Device);
  step(*w, u.BtnKelvOpenDevice);
  step(*w, u.BtnRegisterDeviceCallbacks);
  u.tabWidget_2->setCurrentWidget(u.Acquisition_2);
  u.positionType_combo->setCurrentIndex(3);  // right index
  u.impressionType_combo->setCurrentIndex(3);  // flat
  step(*w, u.BtnKelvBeginAcquisition);
  bool shown = runUntil([&] { return w->currentPicture().size() == finalSize; }, 20000);
  pause(700);  // the tree's last statuses
  std::printf("  final image shown: %s (%dx%d)\n", shown ? "yes" : "no", w->currentPicture().width(),
              w->currentPicture().height());

  QPixmap shot = w->screen()->grabWindow(w->winId());
  bool saved = shot.save(QString::fromLocal8Bit(argv[2]), "PNG");
  delete w;
  return shown && saved ? 0 : 1;
}
