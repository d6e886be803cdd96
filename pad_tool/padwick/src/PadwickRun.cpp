#include "padwick/PadwickRun.h"

#include <QApplication>
#include <QMessageBox>
#include <memory>

#include "orvanta/Orvanta.h"
#include "padwick/PadwickDlg.h"

// The resource's initialiser is a global function: it cannot be named inside a namespace.
static void initPadwickResources() {
  Q_INIT_RESOURCE(Padwick);
}

namespace padwick {

void InitResources() {
  initPadwickResources();
}

int Run() {
  InitResources();
  int started = ORVA_InitAPI();
  if (started < 0) {
    QMessageBox::critical(
        nullptr, "Padwick",
        QCoreApplication::translate("main", "OVT API initialization failed with code %1").arg(started),
        QMessageBox::Ok);
    return 1;
  }
  auto dialog = std::make_unique<PadwickDlg>();
  dialog->show();
  int result = QApplication::exec();
  ORVA_ExitAPI();
  dialog.reset();
  return result;
}

}  // namespace padwick
