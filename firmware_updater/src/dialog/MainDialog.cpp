/*
 * Builds the window, connects its buttons and tree to the slots, and provides the log, result and
 * default-button helpers that the other steps share. Construction already lists the devices once,
 * with no package loaded. In the window, signals then drive the steps; unattended, runBatch calls
 * them in a fixed order and leaves the outcome in result_. The widgets exist in both modes, so
 * shared code may touch them without asking for the mode.
 */
#include "firmware_updater/MainDialog.h"

#include <cstdio>

#include <QApplication>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QTreeWidget>

#include "firmware_updater/DlgCompanyAbout.h"

namespace {

constexpr Qt::WindowFlags kDialogFlags =
    Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

}  // namespace

// Resources of a static library are registered by name, outside any namespace.
static void initUpdaterResources() {
  Q_INIT_RESOURCE(firmware_updater);
}

MainDialog::MainDialog(const QStringList& arguments, bool windowMode)
    : QDialog(nullptr, kDialogFlags), arguments_(arguments), windowMode_(windowMode) {
  // Registration has to come before the first ":/" path is used, or the icons below would not be
  // found.
  initUpdaterResources();
  buildWidgets();
  // Needs the tree from buildWidgets. With one device connected, selecting its row runs
  // checkSelection, so the window opens with the request to load a config file in its log.
  updateDeviceList();
  QIcon icon;
  icon.addFile(":/FirmwareUpdater_little.png", QSize(16, 16), QIcon::Normal, QIcon::Off);
  icon.addFile(":/FirmwareUpdater_big.png", QSize(256, 256), QIcon::Normal, QIcon::Off);
  setWindowIcon(icon);
}

MainDialog::~MainDialog() = default;

void MainDialog::buildWidgets() {
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(tr("Detected Devices:"), this), 0, 0);
  deviceTree_ = new QTreeWidget(this);
  deviceTree_->setColumnCount(5);
  deviceTree_->setHeaderLabels({tr("Device Type"), tr("Serial Number"), tr("Interface Type"),
                                tr("Current Firmware"), tr("New Firmware")});
  grid->addWidget(deviceTree_, 1, 0, 2, 4);

  updateListButton_ = new QPushButton(tr("Update Device List..."), this);
  // A widget never laid out still has its default width, which here becomes the minimum for the
  // other buttons.
  const int width = updateListButton_->width();  // before any layout has run
  updateListButton_->setToolTip(tr("Update the list of currently connected devices"));
  grid->addWidget(updateListButton_, 1, 5);

  grid->addWidget(new QLabel(tr("Status Log:"), this), 4, 0);
  statusLog_ = new QTextEdit(this);
  statusLog_->setReadOnly(true);
  grid->addWidget(statusLog_, 5, 0, 4, 4);

  // Takes the pointer by reference so that the member itself is set; the connects below depend on
  // that.
  auto button = [&](QPushButton*& b, const QString& text, const QString& tip, int row) {
    b = new QPushButton(text, this);
    b->setToolTip(tip);
    b->setMinimumWidth(width);
    grid->addWidget(b, row, 5);
  };
  button(loadConfigButton_, tr("Load Config File..."), tr("Load the firmware config file for a device"), 5);
  button(updateFirmwareButton_, tr("Update Firmware..."), tr("Update the firmware of the selected device"),
         6);
  button(aboutButton_, tr("About"), tr("Show program and publisher information"), 8);
  button(exitButton_, tr("Exit"), tr("Quit the application"), 9);
  resize(800, 480);

  // These macros match signal and slot names as text at run time: a renamed slot still compiles
  // but no longer connects.
  connect(updateListButton_, SIGNAL(clicked()), this, SLOT(updateDeviceList()));
  connect(loadConfigButton_, SIGNAL(clicked()), this, SLOT(loadConfigFile()));
  connect(updateFirmwareButton_, SIGNAL(clicked()), this, SLOT(updateFirmware()));
  connect(aboutButton_, SIGNAL(clicked()), this, SLOT(about()));
  connect(exitButton_, SIGNAL(clicked()), this, SLOT(close()));
  connect(deviceTree_, SIGNAL(currentItemChanged(QTreeWidgetItem*, QTreeWidgetItem*)), this,
          SLOT(itemListChanged(QTreeWidgetItem*)));
}

// In the window each call starts a new paragraph; on standard error the bytes go out as they are,
// so line breaks must be in the text. Flushing shows progress before a long step begins.
void MainDialog::appendLog(const QString& text) {
  if (windowMode_) {
    statusLog_->append(text);
    statusLog_->moveCursor(QTextCursor::End);
    return;
  }
  const QByteArray bytes = text.toLocal8Bit();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
  std::fflush(stderr);
}

void MainDialog::clearLog() {
  statusLog_->clear();
}

void MainDialog::setDefault(QPushButton* button) {
  button->setDefault(true);
}

// Only records the code; the caller must still return. A later call overwrites an earlier code.
void MainDialog::fail(UpdaterResult code) {
  result_ = code;
}

// The item is ignored because checkSelection asks the tree for its selection.
void MainDialog::itemListChanged(QTreeWidgetItem*) {
  checkSelection();
}

void MainDialog::about() {
  // show() returns at once, so the dialog must outlive this call; the window owns it as its
  // parent.
  auto* dialog = new DlgCompanyAbout(tr("About Orva Firmware Updater"), this);
  dialog->setModal(true);
  dialog->show();
}

// The package comes first because the listing looks up each device's key in it.
void MainDialog::runBatch() {
  if (!selectAndReadPackage()) return;
  updateDeviceList();
  if (result_ != UpdaterResult::Ok) return;
  checkSelection();
  // checkSelection returns nothing, so its refusal is seen through result_, which starts as Ok.
  if (result_ != UpdaterResult::Ok) return;
  performUpdate();
}
