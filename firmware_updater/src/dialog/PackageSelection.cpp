// Choosing a package file, its minimum-version gate, and reading it.
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "firmware_updater/MainDialog.h"
#include "firmware_updater/PackageLookup.h"

// Puts the package through its checks in order: the file exists, the lookup opens, the minimum
// version can be read and is accepted, the contents can be read. Just the last step changes
// package_.
bool MainDialog::selectAndReadPackage() {
  QString path;
  if (windowMode_) {
    QString start;
    const QFileInfo current(packagePath_);
    // The dialog starts in the loaded package's folder if that still exists; otherwise start stays
    // empty.
    if (!packagePath_.isEmpty() && current.dir().exists()) start = current.absolutePath();
    const QString chosen = QFileDialog::getOpenFileName(
        this, tr("Load Firmware update file matching selected Device Type"), start,
        tr("Orva Firmware Updater Files (*.fwu)") + ";;" + tr("All Files (*)"));
    // Cancelling is not a package error: the log gains a hint, but result_ and the loaded package
    // stay.
    if (chosen.isEmpty()) {
      appendLog(tr("ERROR: You didn't select a configuration file!\n\n"));
      appendLog(tr("Select configuration file to continue!\n"));
      return false;
    }
    path = QDir::toNativeSeparators(chosen);
  } else {
    // Drops the three characters of "/p:", so " /p:a.fwu " gives "a.fwu". A missing argument gives
    // an empty path, which the isFile test refuses.
    path = arguments_.value(1).trimmed().mid(3);
  }

  // A refused package leaves the loaded one and its path as they were.
  auto refuse = [&](const QString& first, const QString& second) {
    clearLog();
    appendLog(first);
    appendLog(second);
    fail(UpdaterResult::PackageError);
    return false;
  };
  const QString cantOpen = tr("ERROR: Can't open file\n'%1'!\n\n").arg(path);
  const QString different = tr("Select different configuration file!\n");
  if (!QFileInfo(path).isFile()) return refuse(cantOpen, different);
  PackageLookup lookup(path);
  if (lookup.Failed()) return refuse(cantOpen, different);
  // A missing key and a disagreement between the readers both come back empty; a missing one
  // becomes an empty text that ParseMinimumVersion rejects.
  const std::string minimum = lookup.Text("TOC/MINAPPVER").value_or(QString()).toStdString();
  unsigned major = 0, minor = 0;
  if (lookup.Failed() || !ParseMinimumVersion(minimum, &major, &minor))
    return refuse(tr("Can't read minimal needed version from file\n'%1'!\n\n").arg(path), different);
  // The first arg fills both places marked %1. A package asking for 1.3 is refused by updater 1.2
  // with "version 1.3 or later 1.x".
  if (!VersionAccepted(major, minor))
    return refuse(tr("ERROR: You need version %1.%2 or later %1.x version of OV_FirmwareUpdater.exe!\n"
                     "Your OV_FirmwareUpdater.exe has version %3.%4.\n\n")
                      .arg(major)
                      .arg(minor)
                      .arg(kUpdaterMajor)
                      .arg(kUpdaterMinor),
                  tr("Select different configuration file or use correct version of OV_FirmwareUpdater!\n"));
  if (!readPackage(QFileInfo(path).absolutePath(), lookup)) return refuse(cantOpen, different);
  // Set only after a successful read, so the path always belongs to the package in package_.
  packagePath_ = path;
  return true;
}

bool MainDialog::readPackage(const QString& folder, PackageLookup& lookup) {
  return ReadFirmwarePackage(folder, lookup, &package_);
}

void MainDialog::loadConfigFile() {
  // A failed load keeps its texts: the listing and the check would clear them.
  if (!selectAndReadPackage()) return;
  // Fills the New Firmware column from the package just loaded.
  updateDeviceList();
  // Needed even though selecting a row already runs the check: with no device there is no row and
  // no signal.
  checkSelection();
}
