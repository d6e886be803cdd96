#pragma once
// Padwick's main dialog: the table of connected scanners, the pad button and the status field.
#include <QDialog>
#include <memory>

namespace Ui {
class PadwickDlg;
}

class PadwickDlg : public QDialog {
  Q_OBJECT

 public:
  explicit PadwickDlg(QWidget* parent = nullptr);
  ~PadwickDlg() override;

 signals:
  void deviceListChanged(int deviceCount);

 public slots:
  void updateDeviceList(int deviceCount);
  void onUpdateDeviceListClicked();
  void onPadReplacementClicked();
  void onExitClicked();
  void onDeviceSelectionChanged();

 private:
  std::unique_ptr<Ui::PadwickDlg> ui_;
};

// Given to the library as the device-count callback; runs on the library's thread.
void deviceCountCallback(int deviceCount, void* context);
