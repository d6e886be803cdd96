#pragma once
// The pad dialog: which scanner, and whether its pad was fitted or removed.
#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class PadReplacementDlg;
}

class PadReplacementDlg : public QDialog {
  Q_OBJECT

 public:
  PadReplacementDlg(int deviceIndex, const QString& deviceType, const QString& serialNumber,
                    QWidget* parent = nullptr);
  ~PadReplacementDlg() override;

  // The result of the last pad call (0 before any).
  int resultCode() const { return resultCode_; }

 public slots:
  void onAccept();
  void onReject();

 private:
  std::unique_ptr<Ui::PadReplacementDlg> ui_;
  int deviceIndex_;
  QString deviceType_;
  QString serialNumber_;
  int resultCode_ = 0;
};
