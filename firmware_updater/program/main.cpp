// OV_FirmwareUpdater: with no argument the window; with "/p:<package>" one unattended update
// whose outcome is the exit code.
#include <cstdio>
#include <exception>

#include <QApplication>
#include <QMessageBox>
#include <QTextCodec>

#include "device/Manager.h"
#include "firmware_updater/MainDialog.h"

namespace {

bool unattendedSwitch(const QString& argument) {
  return argument.trimmed().startsWith("/p:");
}

// Any first argument that is not an option of the GUI library means an unattended run or an
// immediate end: neither shows a window, so neither needs a display.
bool needsNoDisplay(int argc, char** argv) {
  return argc > 1 && argv[1][0] != '-';
}

}  // namespace

// Sanitizer builds: the font library keeps a cache it never frees; that is not ours to report.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
// Standard error carries the run's texts: the suppression summary stays out of it.
extern "C" const char* __lsan_default_options() {
  return "print_suppressions=0";
}

int main(int argc, char** argv) {
  if (needsNoDisplay(argc, argv) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // Like the core's manager, the application object lives until the process ends: the platform
  // plugins keep their screens only as long as it exists.
  auto* app = new QApplication(argc, argv);
  // Texts and file paths are UTF-8 here, whatever the locale says.
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
  const QStringList arguments = app->arguments();
  const bool windowMode = arguments.size() < 2;
  if (!windowMode && !unattendedSwitch(arguments[1])) return 1;

  try {
    ORVA::InitManager();
  } catch (const std::exception&) {
    // Unattended, there is nobody to close a message box.
    if (windowMode)
      QMessageBox::critical(nullptr, "OV_FirmwareUpdater", "Error calling ORVA::InitManager() !",
                            QMessageBox::Ok);
    else
      std::fputs("Error calling ORVA::InitManager() !\n", stderr);
    return 1;
  }

  MainDialog dialog(arguments, windowMode);
  if (windowMode) {
    dialog.show();
    return app->exec();
  }
  dialog.runBatch();
  return static_cast<int>(dialog.result());
}
