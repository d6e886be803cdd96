/*
 * Asks whether the pad of one scanner was fitted or removed and passes the answer to the library
 * on OK. The constructor receives the device index and the texts shown in the table; the index
 * addresses the scanner, and the serial number proves it is still the same one. The caller reads
 * exec() for OK or cancel, and resultCode() for the library's answer.
 */
#include "padwick/PadReplacementDlg.h"

#include "PadwickIcon.h"
#include "WaitCursor.h"
#include "pad_tool/DeviceRows.h"
#include "ui_PadReplacementDlg.h"

PadReplacementDlg::PadReplacementDlg(int deviceIndex, const QString& deviceType, const QString& serialNumber,
                                     QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint),
      ui_(new Ui::PadReplacementDlg),
      deviceIndex_(deviceIndex),
      deviceType_(deviceType),
      serialNumber_(serialNumber) {
  setWindowIcon(padwick::WindowIcon());
  ui_->setupUi(this);
  ui_->pEditDevice->setText(deviceType_);
  ui_->pEditSerialNumber->setText(serialNumber_);
  connect(ui_->pDialogButtonBox, &QDialogButtonBox::accepted, this, &PadReplacementDlg::onAccept);
  connect(ui_->pDialogButtonBox, &QDialogButtonBox::rejected, this, &PadReplacementDlg::onReject);
}

PadReplacementDlg::~PadReplacementDlg() = default;

void PadReplacementDlg::onAccept() {
  {
    // Lives in its own block, so the normal cursor is back before the dialog closes.
    WaitCursor wait(this);
    // The serial number shown, not what the field holds now: typing there is not used.
    auto isShown = [this](const std::string& serial) {
      // Converted as the table cell was from which serialNumber_ came, so equal bytes give equal
      // texts.
      return QString::fromLatin1(serial.data(), static_cast<int>(serial.size())) == serialNumber_;
    };
    if (ui_->pRadioPadReplaced->isChecked())
      resultCode_ = pad_tool::ReplacePadIfShown(deviceIndex_, isShown, true);
    else if (ui_->pRadioPadRemoved->isChecked())
      resultCode_ = pad_tool::ReplacePadIfShown(deviceIndex_, isShown, false);
  }
  // 1 is QDialog::Accepted, and it is given even when storing failed: the caller tells that from
  // resultCode().
  done(1);
}

void PadReplacementDlg::onReject() {
  done(0);
}
