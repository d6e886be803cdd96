#include "gui.h"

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

void WhenModal(const std::function<bool(QWidget*)>& match, const std::function<void(QWidget*)>& act) {
  auto* timer = new QTimer(&App());
  QObject::connect(timer, &QTimer::timeout, [timer, match, act] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || !match(modal)) return;
    timer->stop();
    timer->deleteLater();
    act(modal);
  });
  timer->start(5);
}

bool ProcessUntil(const std::function<bool()>& done) {
  for (int round = 0; round < 20000; ++round) {
    if (done()) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return done();
}

std::vector<RecordCase> RecordCases() {
  using orvanta_fake::MakeRecord;
  const std::string full(128, 'S'), fullType(128, 'T'), fullIface(128, 'I');
  return {
      {"second unreadable",
       {MakeRecord("SN0", "HALVIK 2", "USB"), MakeRecord("SN1", "MOSKEL", "USB"),
        MakeRecord("SN2", "QUORL", "IEEE 1394")},
       {1},
       {{"HALVIK 2", "SN0", "USB", 0}, {"QUORL", "SN2", "IEEE 1394", 2}}},
      {"fields without terminator",
       {MakeRecord(full, fullType, fullIface)},
       {},
       {{fullType, full, fullIface, 0}}},
      {"Latin-1 text",
       {MakeRecord("N\xE9"
                   "1",
                   "Gr\xFC"
                   "n",
                   "USB")},
       {},
       {{"Gr\xC3\xBCn",
         "N\xC3\xA9"
         "1",
         "USB", 0}}},
      {"none readable", {MakeRecord("A", "B", "C"), MakeRecord("D", "E", "F")}, {0, 1}, {}},
      {"first unreadable", {MakeRecord("A", "B", "C"), MakeRecord("D", "E", "F")}, {0}, {{"E", "D", "F", 1}}},
  };
}

std::vector<PadCase> PadCases() {
  const char* ok = "OK: Successfully stored silicone pad information!";
  const char* error = "ERROR: Cannot store silicone pad information!";
  const char* cancelled = "Silicone pad dialog cancelled.";
  return {
      {"replaced", false, true, 0, {{2, 1, 1}}, ok},
      {"removed", true, true, 0, {{2, 1, 0}}, ok},
      {"replaced, library fails", false, true, -600, {{2, 1, 1}}, error},
      {"removed, library fails", true, true, -1, {{2, 1, 0}}, error},
      {"replaced, library warns", false, true, 603, {{2, 1, 1}}, ok},
      {"cancelled", false, false, 0, {}, cancelled},
      {"removed, cancelled", true, false, -1, {}, cancelled},
  };
}

void ThreeDevicesSecondUnreadable() {
  using orvanta_fake::MakeRecord;
  orvanta_fake::SetDevices({MakeRecord("SN0", "HALVIK 2", "USB"), MakeRecord("SN1", "MOSKEL", "USB"),
                            MakeRecord("SN2", "HALVIK 3", "USB")});
  orvanta_fake::SetFailingIndices({1});
}

}  // namespace pad_test

// Fontconfig keeps caches it never frees; that is no leak of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
