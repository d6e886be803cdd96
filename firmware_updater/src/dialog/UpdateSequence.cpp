// The update: open, switch on, check every file, program file by file with a fresh device after
// each, restore standby, and the texts and result of every outcome.
#include <algorithm>

#include <QApplication>
#include <QPushButton>

#include "core_access.h"
#include "firmware_updater/CheckedFiles.h"
#include "firmware_updater/FirmwareKey.h"
#include "firmware_updater/MainDialog.h"
#include "scanner/EnumNames.h"

namespace {

bool blockSupported(ORVA::IDevice* device, const std::string& name) {
  std::vector<int32_t> blocks;
  device->GetSupportedFirmwareBlocks(blocks);
  const int32_t id = ORVA::FirmwareBlockTypeFromString(name, 0);
  return std::find(blocks.begin(), blocks.end(), id) != blocks.end();
}

QString fileLine(const char* format, size_t i, size_t n, const std::string& path) {
  return QApplication::translate("MainDialog", format).arg(i + 1).arg(n).arg(QString::fromStdString(path));
}

}  // namespace

int MainDialog::readKey(ORVA::IDevice* device, std::string* version) {
  std::string product, revision;
  device->GetFirmwareVersion(*version);
  device->GetProductName(product);
  device->GetRevision(revision);
  return FirmwareKey(*version, product, revision);
}

void MainDialog::performUpdate() {
  appendLog(tr("\nStart Firmware Update...\n"));
  ORVA::IDevice* device = nullptr;
  int status = updater_detail::CreateDevice(selectedRow_, &device);
  if (status < 0 || !device) {
    appendLog(
        tr("\nERROR: Device access failed (code: %1)\n").arg(status < 0 ? status : ORVA::ERR_NO_DEVICE));
    fail(UpdaterResult::UpdateFailed);
    return;
  }
  struct Holder {
    ORVA::IDevice*& device;
    ~Holder() {
      if (device) updater_detail::ReleaseDevice(&device);
    }
  } holder{device};

  int on = 0;
  // Only a read that worked and said standby is put back afterwards; a failed read leaves the
  // scanner on rather than switching off one that was on.
  const bool wasStandby = device->GetPowerState(&on) >= 0 && on == 0;
  if (on == 0) device->SetPowerState(1);

  std::string version;
  const int key = readKey(device, &version);
  auto found = package_.find(key);
  if (found == package_.end()) {
    appendLog(tr("\nERROR: Firmware version is not supported!\n"));
    // A scanner left in its boot firmware (an update that did not finish) reports the boot
    // firmware's version: say what brings it back.
    if (device->IsBootMode())
      appendLog(
          tr("\nThe device is in boot mode: an earlier firmware update did not finish.\n"
             "Rerun program with the firmware package of this device!\n"));
    fail(UpdaterResult::CheckFailed);
    return;
  }
  const FirmwareVersionEntry entry = found->second;  // a package loaded meanwhile changes nothing here
  const size_t n = entry.files.size();

  appendLog(tr("\nChecking input files:\n"));
  // Each file is read once, into the copy that is programmed: what was checked is what is written.
  CheckedFiles checked;
  std::vector<std::string> copies(n);
  for (size_t i = 0; i < n; ++i) {
    const FirmwareFileEntry& file = entry.files[i];
    appendLog(fileLine("Check File %1/%2: '%3'... ", i, n, file.path));
    QApplication::processEvents();
    bool ok = checked.Take(file, &copies[i]);
    if (ok && file.kind == FirmwareFileEntry::Binary) ok = blockSupported(device, file.blockTypeName);
    if (!ok) {
      appendLog(tr("INVALID!\n"));
      appendLog(tr("\nERROR: Checking of input files failed!\n"));
      fail(UpdaterResult::CheckFailed);
      return;
    }
    appendLog(tr("OK.\n"));
  }
  appendLog(tr("\nChecking of input files went fine!\n"));
  appendLog(tr("\nUpdating to Firmware '%1'...\nDo not switch off the device during update!\n")
                .arg(QString::fromStdString(entry.version)));

  for (size_t i = 0; i < n; ++i) {
    const FirmwareFileEntry& file = entry.files[i];
    appendLog(fileLine("Program File %1/%2: '%3'... ", i, n, file.path));
    QApplication::processEvents();
    // Programming restarts the scanner, and the core looks for it in the device list again.
    status = updater_detail::Guarded([&] {
      return file.kind == FirmwareFileEntry::Binary
                 ? device->ProgramFirmwareBinaryFile(
                       copies[i], ORVA::FirmwareBlockTypeFromString(file.blockTypeName, 0), true)
                 : device->ExecuteFirmwareMacroFile(copies[i], 1, {});
    });
    // Programming restarts the scanner twice: every file starts with a fresh device object.
    if (status >= 0) status = updater_detail::ReleaseDevice(&device);
    if (status >= 0) status = updater_detail::CreateDevice(selectedRow_, &device);
    if (status < 0) {
      appendLog(tr("FAILED!\nReturn code: %1.\n").arg(status));
      appendLog(tr("\nERROR: Firmware Update failed!\n\n"));
      appendLog(tr("Please notice:\n"));
      appendLog(tr("In some cases Windows might ask for installation of a new device driver.\n"));
      appendLog(
          tr("Please (re)-install the device driver in this situation and retry the update afterwards!\n"));
      fail(UpdaterResult::UpdateFailed);
      return;
    }
    appendLog(tr("OK.\n"));
  }
  if (wasStandby) device->SetPowerState(0);
  appendLog(tr("\nFirmware Update went fine!\n"));
  result_ = UpdaterResult::Ok;
}

void MainDialog::updateFirmware() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  updateFirmwareButton_->setEnabled(false);
  performUpdate();
  loadConfigButton_->setEnabled(true);
  updateFirmwareButton_->setEnabled(selectedRow_ >= 0 && !package_.empty());
  QApplication::restoreOverrideCursor();
  setDefault(exitButton_);
}
