#pragma once
// The updater's only window and, unattended, the never-shown object that carries the run: the
// device tree, the status log and the buttons, wired to the package load, the device listing,
// the selection check and the update.
#include <QDialog>
#include <QString>
#include <QStringList>

#include "firmware_updater/FirmwarePackage.h"
#include "firmware_updater/UpdaterResult.h"

class QPushButton;
class QTextEdit;
class QTreeWidget;
class QTreeWidgetItem;
class PackageLookup;

namespace ORVA {
class IDevice;
}

class MainDialog : public QDialog {
  Q_OBJECT

 public:
  MainDialog(const QStringList& arguments, bool windowMode);
  ~MainDialog() override;

  // The steps (also the unattended run's). selectAndReadPackage returns whether a package was loaded.
  bool selectAndReadPackage();
  bool readPackage(const QString& folder, PackageLookup& lookup);
  void checkSelection();
  void performUpdate();
  void runBatch();
  void appendLog(const QString& text);

  UpdaterResult result() const { return result_; }
  int selectedRow() const { return selectedRow_; }
  const FirmwarePackage& package() const { return package_; }
  const QString& packagePath() const { return packagePath_; }

  // For the tests, which drive the window as a user would.
  QTreeWidget* deviceTree() const { return deviceTree_; }
  QTextEdit* statusLog() const { return statusLog_; }
  QPushButton* updateListButton() const { return updateListButton_; }
  QPushButton* updateFirmwareButton() const { return updateFirmwareButton_; }
  QPushButton* loadConfigButton() const { return loadConfigButton_; }
  QPushButton* exitButton() const { return exitButton_; }
  QPushButton* aboutButton() const { return aboutButton_; }

 public slots:
  void updateDeviceList();
  void loadConfigFile();
  void updateFirmware();
  void itemListChanged(QTreeWidgetItem* item);
  void about();

 private:
  void buildWidgets();
  void clearLog();
  void setDefault(QPushButton* button);
  void fail(UpdaterResult code);
  void reportListingFailure(int status);
  int readKey(ORVA::IDevice* device, std::string* version);

  QTreeWidget* deviceTree_ = nullptr;
  QPushButton* updateListButton_ = nullptr;
  QPushButton* updateFirmwareButton_ = nullptr;
  QPushButton* loadConfigButton_ = nullptr;
  QPushButton* exitButton_ = nullptr;
  QPushButton* aboutButton_ = nullptr;
  QTextEdit* statusLog_ = nullptr;
  QStringList arguments_;
  QString packagePath_;
  int deviceCount_ = 0;
  int selectedRow_ = -1;
  FirmwarePackage package_;
  bool windowMode_;
  UpdaterResult result_ = UpdaterResult::Ok;
};
