// The device list (tree or standard-error lines) and the check that allows an update.
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidget>

#include "core_access.h"
#include "firmware_updater/FirmwareKey.h"
#include "firmware_updater/MainDialog.h"

namespace {

// FirmwareKey and DisplayedFirmwareVersion treat this product specially: its revision counts as
// well as its version text, so the listing reads the revision for it alone.
constexpr const char* kHalvik = "HALVIK";

// A number outside 1 to 3 still yields a text, so the later columns keep their places.
QString interfaceText(int type) {
  switch (type) {
    case 1:
      return "Fire wire";
    case 2:
      return "USB";
    case 3:
      return "Emulator";
    default:
      return "Unknown";
  }
}

QString utf8(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

// Unattended runs stay silent because nobody could close the box, and a device that has gone away
// is no error in either mode. The result code is left unchanged.
void MainDialog::reportListingFailure(int status) {
  if (status == ORVA::ERR_NO_DEVICE || !windowMode_) return;
  QMessageBox::warning(
      this, tr("Error retriving device information"),
      tr("Command failed: %1 ( code %2)").arg(utf8(ORVA::StatusCodeToString(status))).arg(status),
      QMessageBox::Ok);
}

// Lists one device per manager index, opening each briefly to read its firmware and look up what
// package_ would install. It runs again after a package load because the New Firmware column
// depends on that package.
void MainDialog::updateDeviceList() {
  ORVA::IManager* manager = ORVA::GetManager();
  deviceCount_ = manager->GetDeviceCount();
  QList<QTreeWidgetItem*> rows;
  for (int i = 0; i < deviceCount_; ++i) {
    ORVA::DeviceInfo info;
    try {
      manager->GetDeviceInfo(i, &info);  // a failed read leaves empty texts
    } catch (const std::exception&) {
    }
    QStringList texts{utf8(info.productName), utf8(info.serialNumber)};
    if (windowMode_)
      texts << interfaceText(info.interfaceType);
    else
      appendLog(tr("Found device: %1, SerialNumber: %2\n").arg(texts[0], texts[1]));

    ORVA::IDevice* device = nullptr;
    updater_detail::CreateDevice(i, &device);
    // The pointer decides, not the returned status: without an object the row keeps just its first
    // three texts.
    if (device) {
      std::string version, revision;
      int status = device->GetFirmwareVersion(version);
      if (status == 0 && info.productName == kHalvik) status = device->GetRevision(revision);
      if (status != 0) {
        // Released before the report, since the message box blocks and would otherwise keep the
        // device open until the user answers.
        updater_detail::ReleaseDevice(&device);
        reportListingFailure(status);
      } else {
        const QString display = utf8(DisplayedFirmwareVersion(version, info.productName, revision));
        const int32_t key = FirmwareKey(version, info.productName, revision);
        if (windowMode_)
          texts << display;
        else
          appendLog(tr("Current firmware installed: %1\n").arg(display));
        status = updater_detail::ReleaseDevice(&device);
        if (status != 0) {
          reportListingFailure(status);
        } else {
          // In the window, an empty package and a missing key get different texts. Unattended, a
          // missing key prints nothing here; performUpdate reports it when it looks up the key
          // again.
          auto entry = package_.find(key);
          if (windowMode_)
            texts << (package_.empty()          ? tr("[no config file loaded]")
                      : entry != package_.end() ? utf8(entry->second.version)
                                                : tr("NOT SUPPORTED"));
          else if (entry != package_.end())
            appendLog(tr("Firmware Version after update: %1\n").arg(utf8(entry->second.version)));
        }
      }
    }
    // A row is added even when reading failed, so row number and manager index stay equal.
    // performUpdate relies on this when it passes selectedRow_ to CreateDevice.
    if (windowMode_) rows << new QTreeWidgetItem(texts);
  }
  if (!windowMode_) return;
  deviceTree_->clear();
  // The tree takes ownership of the new items; clear() has just deleted the old ones.
  deviceTree_->insertTopLevelItems(0, rows);
  for (int c = 0; c < 5; ++c) deviceTree_->resizeColumnToContents(c);
  if (rows.isEmpty()) {
    selectedRow_ = -1;
    return;
  }
  // Making the first row current emits currentItemChanged, which runs checkSelection through
  // itemListChanged before the next line. deviceCount_ and the rows must therefore be complete by
  // now.
  deviceTree_->setCurrentItem(rows.first());
  selectedRow_ = 0;
}

// Tests the device count before the package, so with no device and no package the log asks for the
// device first. Exactly one device passes: 0 gives NoDevice, 2 or more MultipleDevices.
void MainDialog::checkSelection() {
  selectedRow_ = -1;
  bool failed = true;
  // A failed precondition: its code, its error line and the hint for each mode.
  auto refuse = [&](UpdaterResult code, const QString& error, const QString& windowHint,
                    const QString& batchHint, QPushButton* next) {
    fail(code);
    clearLog();
    appendLog(error);
    if (windowMode_) {
      appendLog(windowHint);
      setDefault(next);
    } else {
      appendLog(batchHint);
    }
  };
  if (deviceCount_ == 0) {
    refuse(UpdaterResult::NoDevice, tr("ERROR: No device found!"),
           tr("\nConnect device and press 'Update Device List...'!"),
           tr("\nConnect device and rerun program!"), updateListButton_);
  } else if (deviceCount_ >= 2) {
    refuse(UpdaterResult::MultipleDevices, tr("ERROR: More than one device found."),
           tr("\nRemove according devices and press 'Update Device List...'!"),
           tr("\nRemove according devices and rerun program!"), updateListButton_);
  } else if (package_.empty()) {
    // Also reached unattended when a package was read without error but holds no entries; the exit
    // code is then 4.
    refuse(UpdaterResult::CheckFailed, tr("No configuration file loaded!"),
           tr("\nPress 'Load Config File...' to load firmware descriptions!"),
           tr("\nCheck parameters and rerun program!"), loadConfigButton_);
  } else if (!windowMode_) {
    // With a single device its index is 0, and there is no tree row to ask for.
    selectedRow_ = 0;
    return;
  } else {
    failed = false;
    const QList<QTreeWidgetItem*> selected = deviceTree_->selectedItems();
    selectedRow_ = selected.isEmpty() ? -1 : deviceTree_->indexOfTopLevelItem(selected.first());
    loadConfigButton_->setEnabled(true);
    if (selectedRow_ >= 0) {
      // Column 4 is the New Firmware text that updateDeviceList put into the row.
      const QString newFirmware = selected.first()->text(4);
      clearLog();
      appendLog(tr("Using configuration file '%1'...").arg(packagePath_));
      if (newFirmware == "NOT SUPPORTED") {
        failed = true;
        appendLog(tr("\nERROR: The selected device is not supported by this firmware package!"));
        appendLog(tr("\nLoad different configuration or connect supported device!"));
        setDefault(loadConfigButton_);
      } else {
        appendLog(tr("\nPress 'Update Firmware...' to program firmware '%1'...").arg(newFirmware));
        setDefault(updateFirmwareButton_);
      }
    }
  }
  // An update needs a selected row as well as a passed check.
  if (windowMode_) updateFirmwareButton_->setEnabled(!failed && selectedRow_ >= 0);
}
