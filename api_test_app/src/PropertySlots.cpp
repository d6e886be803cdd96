// The device-properties slots.
#include <QtCore/QFile>
#include <QtCore/QTextStream>
#include <QtXml/QDomDocument>

#include "api_test_app/Dialogs.h"
#include "api_test_app/KelvraTestApp.h"

namespace {
// Valid only while s lives unchanged. The slots below pass named strings, or temporaries that last
// until the call returns.
const char16_t* u16(const QString& s) {
  return reinterpret_cast<const char16_t*>(s.utf16());
}
}  // namespace

// Fills the model and then the combo box from it, row by row. Combo index and model row therefore
// match, which OnBtnKelvSetPropertyClicked depends on when it updates the model by currentIndex.
void KelvraTestApp::OnBtnKelvGetPropertiesClicked() {
  if (!checkModuleLoaded()) return;
  char16_t* text = nullptr;
  int32_t rc = call(&DynLoadDLL_Kelvra::Kelv_GetProperties, u16(ui.comboDevices->currentText()), &text);
  if (rc == 0) {
    // Copied before freeText releases the module's buffer; the log and the parser work on the
    // copy.
    QString xml = text ? QString::fromUtf16(text) : QString();
    emit ui.textBrowserXML->newLogText(xml);
    QDomDocument doc;
    doc.setContent(xml);
    propertiesModel_->setDocument(doc);
    freeText(text);
    ui.comboDeviceProperties->clear();
    for (int row = 0; row < propertiesModel_->rowCount(); ++row)
      ui.comboDeviceProperties->addItem(propertiesModel_->data(propertiesModel_->index(row, 0)).toString());
  }
  showResult("OnBtnKelvGetPropertiesClicked", rc);
}

// Sends the file's text to the selected device in one call. The model and the combo box are left
// as they are, so new values appear only after the properties are read again.
void KelvraTestApp::OnBtnKelvSetPropertiesClicked() {
  if (!checkModuleLoaded()) return;
  QString path = Dialogs().openFile(this, QStringLiteral("Open file"), QString(),
                                    QStringLiteral("Properties file (*.xml)"));
  if (path.isEmpty()) {
    statusBar()->showMessage(QStringLiteral("OnBtnKelvSetPropertiesClicked - Cancelled"), 0);
    return;
  }
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
    statusBar()->showMessage(QStringLiteral("OnBtnKelvSetPropertiesClicked - Open file failed (") +
                                 f.errorString() + QStringLiteral(")"),
                             0);
    return;
  }
  QTextStream in(&f);
  in.setCodec("UTF-8");  // UTF-8 unless a byte-order mark says otherwise
  in.setAutoDetectUnicode(true);
  // Kept in a named string because the module call takes a pointer into it.
  QString content = in.readAll();
  f.close();
  int32_t rc =
      call(&DynLoadDLL_Kelvra::Kelv_SetProperties, u16(ui.comboDevices->currentText()), u16(content));
  showResult("OnBtnKelvSetPropertiesClicked", rc);
}

// A failed read leaves the edit field as it was, which is why callers that switch to another
// property clear it first.
void KelvraTestApp::OnBtnKelvGetPropertyClicked() {
  if (!checkModuleLoaded()) return;
  char16_t* text = nullptr;
  QString name = ui.comboDeviceProperties->currentText();
  int32_t rc =
      call(&DynLoadDLL_Kelvra::Kelv_GetProperty, u16(ui.comboDevices->currentText()), u16(name), &text);
  if (rc == 0) {
    ui.lineEditDeviceProperty->setText(text ? QString::fromUtf16(text) : QString());
    freeText(text);
  }
  showResult("OnBtnKelvGetPropertyClicked", rc);
}

void KelvraTestApp::OnBtnKelvSetPropertyClicked() {
  if (!checkModuleLoaded()) return;
  QString name = ui.comboDeviceProperties->currentText();
  QString value = ui.lineEditDeviceProperty->text();
  QString upper = value.toUpper();
  // Only a text that is exactly true or false in some letter case is changed: "True" becomes
  // "TRUE", while "Truest" or a value with spaces around it goes out as typed.
  if (upper == QLatin1String("TRUE") || upper == QLatin1String("FALSE")) value = upper;
  int32_t rc =
      call(&DynLoadDLL_Kelvra::Kelv_SetProperty, u16(ui.comboDevices->currentText()), u16(name), u16(value));
  // The model changes only after the module has accepted the value, and it stores the text that
  // was sent, not the one typed.
  if (rc == 0) propertiesModel_->setPropertyValue(ui.comboDeviceProperties->currentIndex(), value);
  showResult("OnBtnKelvSetPropertyClicked", rc);
}

// Cleared first, so that a failed read does not leave the previous property's value beside the new
// name.
void KelvraTestApp::OnComboDevicePropsChanged(const QString&) {
  ui.lineEditDeviceProperty->clear();
  OnBtnKelvGetPropertyClicked();
}

// Uses only the row of the activated cell and takes the name from column 0, so activating a value
// cell works too.
void KelvraTestApp::OnTableDevicePropsActivated(const QModelIndex& index) {
  if (index.row() >= propertiesModel_->rowCount()) return;
  QString name = propertiesModel_->data(propertiesModel_->index(index.row(), 0)).toString();
  int found = ui.comboDeviceProperties->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (found < 0) return;
  ui.comboDeviceProperties->setCurrentIndex(found);
  // Selecting the entry that is already current emits no change signal, so the value is read here
  // explicitly.
  ui.lineEditDeviceProperty->clear();
  OnBtnKelvGetPropertyClicked();
}
