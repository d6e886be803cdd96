// The updater's window under the offscreen platform, over the chain with the core in this
// process: the tree, the selection check's hints and default buttons, a package load through the
// file dialog (answered from the test), the buttons around an update, and the About dialog.
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <fstream>

#include "firmware_updater/DlgCompanyAbout.h"
#include "firmware_updater/MainDialog.h"
#include "updater_chain.h"

// The font library keeps a cache it never frees.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer finds this function by its name and drops leak reports whose stack matches the
  // pattern after "leak:".
  return "leak:libfontconfig.so\n";
}

namespace {

using updater_e2e::UpdaterChain;

const std::string kSerial = "FW0001";

// One application object for the process, never destroyed (the platform keeps its screens).
void EnsureApplication() {
  // QApplication keeps a reference to argc and uses argv for as long as it lives, so both are
  // static like the object itself.
  static int argc = 1;
  static char name[] = "window_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

QStringList Row(QTreeWidget* tree, int row) {
  QStringList texts;
  QTreeWidgetItem* item = tree->topLevelItem(row);
  // A row that does not exist gives an empty list, so a comparison fails instead of reading
  // through null.
  for (int c = 0; item && c < item->columnCount(); ++c) texts << item->text(c);
  return texts;
}

std::string LogOf(MainDialog& d) {
  return d.statusLog()->toPlainText().toStdString();
}

// Answers the next modal file dialog with path (empty: cancels it).
void AnswerFileDialog(const QString& path) {
  // The timer fires once an event loop runs, which is the one the modal dialog starts inside the
  // click. Call this before the click: afterwards nobody would be there to answer. The path is
  // captured by value because this function has returned by then.
  QTimer::singleShot(0, [path] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(nullptr, dialog);
    if (path.isEmpty()) {
      dialog->reject();
      return;
    }
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept();  // protected in the file dialog, public in its base
  });
}

class Window : public UpdaterChain {
 protected:
  void SetUp() override {
    UpdaterChain::SetUp();
    // Qt reads the platform name when the application is constructed, so the environment from
    // UpdaterChain::SetUp has to be in place. Later tests find the object already made.
    EnsureApplication();
  }
  void PlugOne() {
    Plug("HALVIK_12", kSerial);
    // Waiting here means that a MainDialog made next finds the scanner in the list.
    ASSERT_TRUE(WaitForCount(1));
  }
  // A package with one entry for key, version 130.70; body adds the file lines, and an empty one
  // names no files. It also writes user.bin and setup.mac afresh, with the same content each time.
  QString Package(int key, const std::string& body) {
    auto f = WriteFiles();
    return QString::fromStdString(WritePackage(f.folder, "window.fwu",
                                               "[TOC]\nMINAPPVER=1.2\nV01=" + std::to_string(key) + "\n[" +
                                                   std::to_string(key) + "]\nVERSION=130.70\n" + body));
  }
};

TEST_F(Window, OneScannerIsListedAndTheCheckAsksForAPackage) {
  PlugOne();
  MainDialog d({"OV_FirmwareUpdater"}, true);
  EXPECT_EQ(
      QStringList({"Device Type", "Serial Number", "Interface Type", "Current Firmware", "New Firmware"}),
      QStringList({d.deviceTree()->headerItem()->text(0), d.deviceTree()->headerItem()->text(1),
                   d.deviceTree()->headerItem()->text(2), d.deviceTree()->headerItem()->text(3),
                   d.deviceTree()->headerItem()->text(4)}));
  ASSERT_EQ(1, d.deviceTree()->topLevelItemCount());
  EXPECT_EQ(QStringList({"HALVIK", "FW0001", "USB", "130.62 (rev. 0)", "[no config file loaded]"}),
            Row(d.deviceTree(), 0));
  EXPECT_EQ(0, d.selectedRow());
  EXPECT_EQ("No configuration file loaded!\n\nPress 'Load Config File...' to load firmware descriptions!",
            LogOf(d));
  EXPECT_TRUE(d.loadConfigButton()->isDefault());
  EXPECT_FALSE(d.updateFirmwareButton()->isEnabled());
  EXPECT_EQ(QSize(800, 480), d.size());
  // The four buttons after the first are at least as wide as it was when it was made.
  EXPECT_GT(d.loadConfigButton()->minimumWidth(), 0);
  EXPECT_EQ(d.loadConfigButton()->minimumWidth(), d.exitButton()->minimumWidth());
}

TEST_F(Window, NoScannerAndTwoScanners) {
  {
    // The block destroys this first window before any scanner is plugged, so the second one starts
    // with two in the list.
    ASSERT_TRUE(WaitForCount(0));
    MainDialog d({"OV_FirmwareUpdater"}, true);
    EXPECT_EQ(0, d.deviceTree()->topLevelItemCount());
    EXPECT_EQ(-1, d.selectedRow());
    // The hint for an empty list is read after an explicit check; the window with two scanners
    // below shows its hint without one.
    d.checkSelection();
    EXPECT_EQ("ERROR: No device found!\n\nConnect device and press 'Update Device List...'!", LogOf(d));
    EXPECT_TRUE(d.updateListButton()->isDefault());
  }
  Plug("HALVIK_12", "FW0001");
  Plug("HALVIK_12", "FW0002");
  ASSERT_TRUE(WaitForCount(2));
  MainDialog d({"OV_FirmwareUpdater"}, true);
  ASSERT_EQ(2, d.deviceTree()->topLevelItemCount());
  EXPECT_EQ("130.62 (rev. 0)", Row(d.deviceTree(), 1).value(3).toStdString());
  EXPECT_EQ(
      "ERROR: More than one device found.\n\nRemove according devices and press 'Update Device List...'!",
      LogOf(d));
  EXPECT_TRUE(d.updateListButton()->isDefault());
  EXPECT_FALSE(d.updateFirmwareButton()->isEnabled());
}

TEST_F(Window, PackageLoadedThroughTheFileDialogEnablesTheUpdate) {
  PlugOne();
  MainDialog d({"OV_FirmwareUpdater"}, true);
  // Key 130 is the one that fits the plugged HALVIK, so the last column changes to the package's
  // version.
  const QString path = Package(130, "");
  AnswerFileDialog(path);
  d.loadConfigButton()->click();
  EXPECT_EQ(path, d.packagePath());
  EXPECT_EQ("130.70", Row(d.deviceTree(), 0).value(4).toStdString());
  EXPECT_EQ("Using configuration file '" + path.toStdString() +
                "'...\n\nPress 'Update Firmware...' to program firmware '130.70'...",
            LogOf(d));
  EXPECT_TRUE(d.updateFirmwareButton()->isEnabled());
  EXPECT_TRUE(d.updateFirmwareButton()->isDefault());

  // A row no longer selected: nothing to update (the check itself passes).
  d.deviceTree()->clearSelection();
  d.checkSelection();
  EXPECT_EQ(-1, d.selectedRow());
  EXPECT_FALSE(d.updateFirmwareButton()->isEnabled());

  // Cancelled: its texts stay, the package stays.
  AnswerFileDialog("");
  d.loadConfigButton()->click();
  // Searched for, not compared whole, since the earlier texts are still in the log.
  EXPECT_NE(std::string::npos, LogOf(d).find("ERROR: You didn't select a configuration file!"));
  EXPECT_EQ(path, d.packagePath());
  EXPECT_EQ(1u, d.package().count(130));
}

TEST_F(Window, RefusedPackageKeepsTheLoadedOneAndItsTexts) {
  PlugOne();
  MainDialog d({"OV_FirmwareUpdater"}, true);
  const QString good = Package(130, "");
  AnswerFileDialog(good);
  d.loadConfigButton()->click();
  auto f = WriteFiles();
  // The package asks for 1.9 and the updater is 1.2, so it is refused for its version, although it
  // also lacks a [131] section. Its key differs from the loaded one, so the checks on 130 below
  // show which package is in place.
  const QString newer =
      QString::fromStdString(WritePackage(f.folder, "newer.fwu", "[TOC]\nMINAPPVER=1.9\nV01=131\n"));
  AnswerFileDialog(newer);
  d.loadConfigButton()->click();
  EXPECT_EQ(
      "ERROR: You need version 1.9 or later 1.x version of OV_FirmwareUpdater.exe!\nYour "
      "OV_FirmwareUpdater.exe has "
      "version 1.2.\n\n\nSelect different configuration file or use correct version of OV_FirmwareUpdater!\n",
      LogOf(d));
  EXPECT_EQ(good, d.packagePath());
  EXPECT_EQ(1u, d.package().count(130));
  EXPECT_EQ("130.70", Row(d.deviceTree(), 0).value(4).toStdString());
}

TEST_F(Window, UnsupportedScannerPointsAtAnotherPackage) {
  PlugOne();
  MainDialog d({"OV_FirmwareUpdater"}, true);
  // 131 is not the key of the plugged scanner: the package loads, but its entry does not apply.
  AnswerFileDialog(Package(131, ""));
  d.loadConfigButton()->click();
  EXPECT_EQ("NOT SUPPORTED", Row(d.deviceTree(), 0).value(4).toStdString());
  EXPECT_NE(
      std::string::npos,
      LogOf(d).find("ERROR: The selected device is not supported by this firmware package!\n\nLoad different "
                    "configuration or connect supported device!"));
  EXPECT_TRUE(d.loadConfigButton()->isDefault());
  EXPECT_FALSE(d.updateFirmwareButton()->isEnabled());
}

TEST_F(Window, UpdateButtonIsOffDuringTheRunAndExitIsTheDefaultAfterIt) {
  PlugOne();
  MainDialog d({"OV_FirmwareUpdater"}, true);
  auto f = WriteFiles();
  char crc[16];
  // Package writes setup.mac again with the same text, so this checksum still fits the file.
  std::snprintf(crc, sizeof crc, "%08x", f.macroCrc);
  AnswerFileDialog(
      Package(130, std::string("MACFILES=1\nMAC_01_FNAME=setup.mac\nMAC_01_CRC32=") + crc + "\n"));
  d.loadConfigButton()->click();
  ASSERT_TRUE(d.updateFirmwareButton()->isEnabled());
  // Starts as true so that the test fails if the timer never gets to run.
  bool enabledDuring = true;
  // The update runs inside the click below, so the button can only be looked at from an event
  // handled during the run.
  QTimer::singleShot(0, [&] { enabledDuring = d.updateFirmwareButton()->isEnabled(); });
  // Empties the record, so that the commands taken after the click are those of the update.
  TakeCommands(kSerial);
  d.updateFirmwareButton()->click();
  EXPECT_FALSE(enabledDuring);
  EXPECT_EQ(UpdaterResult::Ok, d.result());
  EXPECT_NE(std::string::npos, LogOf(d).find("Firmware Update went fine!"));
  EXPECT_TRUE(d.updateFirmwareButton()->isEnabled());
  EXPECT_TRUE(d.loadConfigButton()->isEnabled());
  EXPECT_TRUE(d.exitButton()->isDefault());
  auto sent = TakeCommands(kSerial);
  EXPECT_NE(sent.end(), std::find(sent.begin(), sent.end(), "ds 5"));
}

// Both files are replaced between their check and their programming: what was checked is what
// reaches the scanner.
TEST_F(Window, FilesReplacedAfterTheirCheckAreNotProgrammed) {
  PlugOne();
  MainDialog d({"OV_FirmwareUpdater"}, true);
  auto f = WriteFiles();
  AnswerFileDialog(QString::fromStdString(StandardPackage(f, 130, "130.70")));
  d.loadConfigButton()->click();
  ASSERT_TRUE(d.updateFirmwareButton()->isEnabled());
  bool replaced = false;
  // The signal comes from this same thread, so the handler runs at once, in the middle of the
  // update. The log line for the first of the two files marks the moment: both have been checked,
  // and setup.mac is still to come.
  QObject::connect(d.statusLog(), &QTextEdit::textChanged, [&] {
    if (replaced || LogOf(d).find("Program File 1/2") == std::string::npos) return;
    replaced = true;
    // The size stays the same, so only the content can give the replacement away.
    std::ofstream(f.folder + "/user.bin", std::ios::binary) << std::string(f.user.size(), '\xA5');
    // A different number tells the replaced macro from the original, which sends "ds 5".
    std::ofstream(f.folder + "/setup.mac", std::ios::binary) << "ds 7\n";
  });
  TakeCommands(kSerial);
  d.updateFirmwareButton()->click();
  // Without this the test would also pass if the files had never been replaced.
  EXPECT_TRUE(replaced);
  EXPECT_EQ(UpdaterResult::Ok, d.result());
  auto sent = TakeCommands(kSerial);
  EXPECT_NE(sent.end(), std::find(sent.begin(), sent.end(), "ds 5"));
  EXPECT_EQ(sent.end(), std::find(sent.begin(), sent.end(), "ds 7"));
  // Flash returns nothing for a serial that is not listed, so the scanner has to be in the list
  // before its memory is compared.
  ASSERT_TRUE(WaitForCount(1));
  EXPECT_EQ(f.user, Flash(kSerial, 0x80000, f.user.size()));
}

TEST_F(Window, AboutOpensAModalDialogEachTimeThatStaysAChild) {
  Manager();
  MainDialog d({"OV_FirmwareUpdater"}, true);
  d.aboutButton()->click();
  // The click has returned with the dialog still open, so the test can go on inspecting it without
  // a timer.
  QList<DlgCompanyAbout*> about = d.findChildren<DlgCompanyAbout*>();
  ASSERT_EQ(1, about.size());
  EXPECT_TRUE(about[0]->isVisible());
  EXPECT_TRUE(about[0]->isModal());
  EXPECT_EQ("About Orva Firmware Updater", about[0]->windowTitle());
  QStringList texts;
  for (QLabel* l : about[0]->findChildren<QLabel*>()) texts << l->text();
  EXPECT_TRUE(texts.contains("Orvanta Firmware Updater"));
  EXPECT_EQ(2, texts.count("7.5.3.71"));
  EXPECT_TRUE(texts.contains("Velmora"));
  bool logo = false;
  // One label with a picture is enough; which one it is does not matter.
  for (QLabel* l : about[0]->findChildren<QLabel*>()) logo = logo || !l->pixmap(Qt::ReturnByValue).isNull();
  EXPECT_TRUE(logo);
  QPushButton* ok = about[0]->findChild<QPushButton*>();
  ASSERT_NE(nullptr, ok);
  ok->click();
  EXPECT_FALSE(about[0]->isVisible());
  d.aboutButton()->click();
  // Closing only hides a dialog. The first stays a child of the window, and the second click adds
  // another, which makes two.
  EXPECT_EQ(2, d.findChildren<DlgCompanyAbout*>().size());
  EXPECT_FALSE(d.windowIcon().isNull());
}

}  // namespace
