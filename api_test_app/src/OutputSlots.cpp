// The user-output slots: beeper, status LEDs, touch display and whole output-data files.
#include <QtCore/QFile>
#include <vector>

#include "api_test_app/Dialogs.h"
#include "api_test_app/KelvraTestApp.h"
#include "api_test_app/OutputDataXml.h"

namespace {
const char16_t* u16(const QString& s) {
  return reinterpret_cast<const char16_t*>(s.utf16());
}

// Keeps the order of the list widget, which becomes the order of the Led elements in the document.
QStringList CollectLedNames(const QListWidget* list) {
  QStringList names;
  for (int i = 0; i < list->count(); ++i) names << list->item(i)->text();
  return names;
}

// item() is null for a cell that was never filled, so a row counts only if both cells exist and
// the key is not empty. An existing but empty value is kept, the same rule ParseTouchDisplayXml
// follows.
ExternalParameters collectDesign(const QTableWidget* table) {
  ExternalParameters out;
  for (int row = 0; row < table->rowCount(); ++row) {
    const QTableWidgetItem* k = table->item(row, 0);
    const QTableWidgetItem* v = table->item(row, 1);
    if (k && v && !k->text().isEmpty()) out.append(qMakePair(k->text(), v->text()));
  }
  return out;
}
}  // namespace

// The document's UTF-16 units, without terminator, in a buffer of the caller's that lives until
// the call returns; the record is passed by value.
int32_t KelvraTestApp::sendOutputData(const QString& document, uint32_t outputType) {
  std::vector<char16_t> buffer(u16(document), u16(document) + document.size());
  // The braces zero the fields that are not set below.
  KelvOutputData record{};
  record.data = buffer.empty() ? nullptr : buffer.data();
  // The size is in bytes, two per UTF-16 unit: a document of 100 units gives 200. An empty
  // document gives size 0 and a null pointer.
  record.size = static_cast<uint32_t>(2 * buffer.size());
  record.format = 7;
  record.outputType = outputType;
  return call(&DynLoadDLL_Kelvra::Kelv_SetOutputData, u16(ui.comboDevices->currentText()), record);
}

// The file is sent as it was read, without being parsed here. The module check comes after
// reading, so a missing file is reported even when no module is loaded.
void KelvraTestApp::OnBtnLoadAndSetOutputData() {
  QString path = ChooseOpenFile(QStringLiteral("*.xml"));
  if (path.isEmpty()) return;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
    Dialogs().message(MessageKind::Warning, nullptr, QStringLiteral("file"),
                      QStringLiteral("Cannot read file %1:\n%2.").arg(path, f.errorString()));
    return;
  }
  QByteArray bytes = f.readAll();
  f.close();
  // Text ends at the first zero byte, if there is one: five bytes with a zero in third place leave
  // two.
  int nul = bytes.indexOf('\0');
  QString text = QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
  if (!checkModuleLoaded()) return;
  showResult("OnBtnLoadAndSetOutputData", sendOutputData(text, 0));
}

void KelvraTestApp::OnBtnBeep() {
  if (!checkModuleLoaded()) return;
  bool ok = false;
  // The whole text must be a decimal number; an entry such as "3 short" fails to convert and gives
  // pattern 0.
  int pattern = ui.comboBoxBeeperPattern->currentText().toInt(&ok, 10);
  if (!ok) pattern = 0;
  QString doc = BuildBeeperXml(pattern, ui.spinBoxBeeperVolume->value());
  // Logged before the call, so the document can be inspected even when the module rejects it.
  emit ui.textBrowserXML->newLogText(doc);
  showResult("OnBtnBeep", sendOutputData(doc, 1));
}

void KelvraTestApp::OnBtnLEDGetAvailable() {
  if (!checkModuleLoaded()) return;
  char16_t* text = nullptr;
  int32_t rc = call(&DynLoadDLL_Kelvra::Kelv_GetProperty, u16(ui.comboDevices->currentText()),
                    u"DEVICE_AVAILABLE_LEDS", &text);
  if (rc == 0) {
    // split keeps empty parts: two spaces in a row give an empty entry, and an empty text gives a
    // single one. OnBtnLEDAdd ignores such an entry.
    QStringList names = (text ? QString::fromUtf16(text) : QString()).split(QLatin1Char(' '));
    ui.comboBoxLEDAvailable->clear();
    ui.comboBoxLEDAvailable->addItems(names);
    freeText(text);
  }
  showResult("OnBtnLEDGetAvailable", rc);
}

void KelvraTestApp::OnBtnLEDAdd() {
  QString name = ui.comboBoxLEDAvailable->currentText();
  if (name.isEmpty()) return;
  // Names that differ only in case count as duplicates, so "Red" is not added beside "red".
  for (int i = 0; i < ui.listWidgetLED->count(); ++i)
    if (ui.listWidgetLED->item(i)->text().compare(name, Qt::CaseInsensitive) == 0) return;
  ui.listWidgetLED->addItem(name);
}

void KelvraTestApp::OnBtnLEDRemove() {
  if (ui.listWidgetLED->currentRow() < 0) {
    Dialogs().message(MessageKind::Information, this, QStringLiteral("Remove"),
                      QStringLiteral("For removing must a item be selected."));
    return;
  }
  // takeItem hands ownership to the caller, so the item has to be deleted here.
  delete ui.listWidgetLED->takeItem(ui.listWidgetLED->currentRow());
}

void KelvraTestApp::OnBtnLEDLoad() {
  QStringList names = ReadLedFile();
  ui.listWidgetLED->clear();
  ui.listWidgetLED->addItems(names);
}

void KelvraTestApp::OnBtnLEDSave() {
  WriteLedFile(CollectLedNames(ui.listWidgetLED));
}

// An empty list is still sent, as a StatusLeds element without children.
void KelvraTestApp::OnBtnLEDSet() {
  if (!checkModuleLoaded()) return;
  QString doc = BuildLedXml(CollectLedNames(ui.listWidgetLED));
  emit ui.textBrowserXML->newLogText(doc);
  showResult("OnBtnLEDSet", sendOutputData(doc, 2));
}

void KelvraTestApp::OnBtnTouchDisplayLoad() {
  QString uri;
  ExternalParameters parameters;
  bool isXml = false;
  if (!ReadTouchDisplayFile(uri, parameters, isXml)) return;
  ui.lineEditTouchDisplayUri->setText(uri);
  // An HTML file supplies only the URI, so the parameter table keeps its rows.
  if (!isXml) return;
  QTableWidget* t = ui.tableWidgetTouchDisplayExternalParameters;
  // Sized first, because setItem needs an existing row. Surplus old rows go here, and the table
  // owns the new items and deletes those they replace.
  t->setRowCount(parameters.size());
  for (int i = 0; i < parameters.size(); ++i) {
    t->setItem(i, 0, new QTableWidgetItem(parameters[i].first));
    t->setItem(i, 1, new QTableWidgetItem(parameters[i].second));
  }
}

void KelvraTestApp::OnBtnTouchDisplaySave() {
  WriteTouchDisplayFile(ui.lineEditTouchDisplayUri->text(),
                        collectDesign(ui.tableWidgetTouchDisplayExternalParameters));
}

// Sends what the widgets hold now, so edits made after loading are included without saving them
// first.
void KelvraTestApp::OnBtnTouchDisplaySet() {
  if (!checkModuleLoaded()) return;
  QString doc = BuildTouchDisplayXml(ui.lineEditTouchDisplayUri->text(),
                                     collectDesign(ui.tableWidgetTouchDisplayExternalParameters));
  emit ui.textBrowserXML->newLogText(doc);
  showResult("OnBtnTouchDisplaySet", sendOutputData(doc, 3));
}
