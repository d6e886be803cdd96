// The user-output slots: what reaches the module, as the stand-in's log and payload copy show.
#include <QtCore/QFile>

#include "api_test_app/OutputDataXml.h"
#include "window_fixture.h"

namespace {
// Copies the text as 16-bit units in the machine's byte order, with neither a byte order mark nor
// a terminator. size() counts units, so the length in bytes is twice that.
std::vector<uint8_t> utf16(const QString& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.utf16());
  return std::vector<uint8_t>(p, p + 2 * s.size());
}
// Builds the log line expected for a document. The size is in bytes, and the type tells the
// targets apart: 1 for the beeper, 2 for the LEDs, 3 for the touch display.
std::string sent(const QString& doc, const char* device, int type) {
  return "Kelv_SetOutputData(" + std::string(device) + ", size " + std::to_string(2 * doc.size()) +
         ", format 7, type " + std::to_string(type) + ", second null) = 0";
}
}  // namespace

class OutputTest : public WindowTest {
 protected:
  // The base part must run first: it installs the dialog replacements through which OpenWindow
  // then chooses the module.
  void SetUp() override {
    WindowTest::SetUp();
    OpenWindow();
    ListDevices({"DEV1 M1 S1 USB"});
    stub->Run("property DEV1 DEVICE_AVAILABLE_LEDS RED  GREEN");
    stub->ClearLog();
  }
  // Written without text mode, so line ends and zero bytes reach the disk unchanged. The file is
  // closed on return, before a slot opens it.
  QString File(const QString& name, const QByteArray& bytes) {
    QString path = QString::fromStdString(orva_test::TestDir()) + "/" + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    return path;
  }
};

TEST_F(OutputTest, TheBeeperSendsItsDocumentAsUtf16) {
  window->ui.comboBoxBeeperPattern->setCurrentIndex(3);
  window->ui.spinBoxBeeperVolume->setValue(40);
  window->ui.BtnBeep->click();
  QString doc = BuildBeeperXml(3, 40);
  EXPECT_EQ(stub->Calls(), std::vector<std::string>{sent(doc, "DEV1", 1)});
  EXPECT_EQ(stub->LastPayload(), utf16(doc));
  EXPECT_EQ(Status(), "OnBtnBeep : 0x00000000 : Success");
  Drain();
  EXPECT_EQ(window->ui.textBrowserXML->toPlainText().trimmed(), doc.trimmed());
  // No pattern chosen: pattern 0.
  window->ui.comboBoxBeeperPattern->setCurrentIndex(-1);
  stub->ClearLog();
  window->ui.BtnBeep->click();
  // Only the pattern was reset, so the volume is still the 40 set above.
  EXPECT_EQ(stub->LastPayload(), utf16(BuildBeeperXml(0, 40)));
}

TEST_F(OutputTest, TheLedListIsOfferedEditedAndSent) {
  Ui_KelvraTestAppClass& u = window->ui;
  u.BtnLEDGetAvailable->click();
  EXPECT_EQ(Status(), "OnBtnLEDGetAvailable : 0x00000000 : Success");
  ASSERT_EQ(u.comboBoxLEDAvailable->count(), 3);  // two blanks give an empty name between
  EXPECT_EQ(u.comboBoxLEDAvailable->itemText(1), "");
  u.comboBoxLEDAvailable->setCurrentIndex(0);
  u.BtnLEDAdd->click();
  u.comboBoxLEDAvailable->setCurrentIndex(1);
  u.BtnLEDAdd->click();  // empty: nothing
  u.comboBoxLEDAvailable->setCurrentIndex(2);
  u.BtnLEDAdd->click();
  // Renames the offered "RED" so that adding it again tests the comparison without regard to case.
  u.comboBoxLEDAvailable->setItemText(0, "red");
  u.comboBoxLEDAvailable->setCurrentIndex(0);
  u.BtnLEDAdd->click();  // differs in case only: nothing
  // Four clicks on Add leave two entries, RED and GREEN.
  ASSERT_EQ(u.listWidgetLED->count(), 2);
  stub->ClearLog();
  u.BtnLEDSet->click();
  QString doc = BuildLedXml({"RED", "GREEN"});
  EXPECT_EQ(stub->Calls(), std::vector<std::string>{sent(doc, "DEV1", 2)});
  EXPECT_EQ(stub->LastPayload(), utf16(doc));

  u.listWidgetLED->setCurrentRow(-1);
  u.BtnLEDRemove->click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].title, "Remove");
  EXPECT_EQ(messages[0].text, "For removing must a item be selected.");
  u.listWidgetLED->setCurrentRow(0);
  u.BtnLEDRemove->click();
  EXPECT_EQ(u.listWidgetLED->count(), 1);

  // Saved and loaded back; a cancelled load then empties the list.
  QString path = QString::fromStdString(orva_test::TestDir()) + "/leds.xml";
  // Each file dialog takes one answer from this queue. Once it is empty the dialog returns an
  // empty path, which counts as cancelled.
  answers = {path};
  u.BtnLEDSave->click();
  u.listWidgetLED->clear();
  answers = {path};
  u.BtnLEDLoad->click();
  ASSERT_EQ(u.listWidgetLED->count(), 1);
  EXPECT_EQ(u.listWidgetLED->item(0)->text(), "GREEN");
  u.BtnLEDLoad->click();
  EXPECT_EQ(u.listWidgetLED->count(), 0);

  stub->Run("result Kelv_GetProperty -24");
  u.BtnLEDGetAvailable->click();
  // A failed query keeps the names offered before instead of emptying the box.
  EXPECT_EQ(u.comboBoxLEDAvailable->count(), 3);
  EXPECT_EQ(stub->OutstandingTexts(), 0);
}

TEST_F(OutputTest, TheTouchDisplayDesignIsSentSavedAndLoaded) {
  Ui_KelvraTestAppClass& u = window->ui;
  QTableWidget* t = u.tableWidgetTouchDisplayExternalParameters;
  t->setItem(0, 0, new QTableWidgetItem("k1"));
  t->setItem(0, 1, new QTableWidgetItem("a&b"));
  // A row without a key is left out of the document, while k2 with its empty value is kept.
  t->setItem(1, 1, new QTableWidgetItem("value without key"));
  t->setItem(2, 0, new QTableWidgetItem("k2"));
  t->setItem(2, 1, new QTableWidgetItem(""));
  u.lineEditTouchDisplayUri->setText("http://design/");
  u.BtnTouchDisplaySet->click();
  QString doc = BuildTouchDisplayXml("http://design/", {{"k1", "a&b"}, {"k2", ""}});
  EXPECT_EQ(stub->Calls(), std::vector<std::string>{sent(doc, "DEV1", 3)});
  EXPECT_EQ(stub->LastPayload(), utf16(doc));

  QString path = QString::fromStdString(orva_test::TestDir()) + "/design.xml";
  answers = {path};
  u.BtnTouchDisplaySave->click();
  t->clearContents();
  // A count that fits neither the start value nor the saved design, so the 2 rows found later must
  // come from loading.
  t->setRowCount(7);
  u.lineEditTouchDisplayUri->clear();
  answers = {path};
  u.BtnTouchDisplayLoad->click();
  EXPECT_EQ(u.lineEditTouchDisplayUri->text(), "http://design/");
  ASSERT_EQ(t->rowCount(), 2);
  EXPECT_EQ(t->item(0, 1)->text(), "a&b");
  EXPECT_EQ(t->item(1, 0)->text(), "k2");

  // An HTML page gives its own address and keeps the table.
  answers = {File("page.html", "<html/>")};
  u.BtnTouchDisplayLoad->click();
  EXPECT_TRUE(u.lineEditTouchDisplayUri->text().startsWith("file:///"));
  EXPECT_TRUE(u.lineEditTouchDisplayUri->text().endsWith("/page.html"));
  EXPECT_FALSE(u.lineEditTouchDisplayUri->text().startsWith("file:////"));
  EXPECT_EQ(t->rowCount(), 2);
  // A cancelled load changes nothing.
  u.BtnTouchDisplayLoad->click();
  EXPECT_TRUE(u.lineEditTouchDisplayUri->text().endsWith("/page.html"));
}

TEST_F(OutputTest, AnOutputDataFileIsSentAsItsTextWithLineFeeds) {
  const char bytes[] = "line one\r\nline two \xc3\xa9\r\n\0ignored";
  // The length leaves out only the literal's own terminator, so the embedded zero byte and the
  // text after it are in the file; what is sent stops at that zero.
  answers = {File("any.xml", QByteArray(bytes, sizeof bytes - 1))};
  window->ui.BtnLoadAndSetOutputData->click();
  QString text = QString::fromUtf8("line one\nline two \xc3\xa9\n");
  EXPECT_EQ(stub->Calls(),
            std::vector<std::string>{"Kelv_SetOutputData(DEV1, size " + std::to_string(2 * text.size()) +
                                     ", format 7, type 0, second null) = 0"});
  // The text has 9 + 11 = 20 units, as the accented letter is two bytes in the file but one unit
  // here, so 40 bytes are sent.
  EXPECT_EQ(stub->LastPayload(), utf16(text));
  EXPECT_EQ(Status(), "OnBtnLoadAndSetOutputData : 0x00000000 : Success");
  EXPECT_EQ(asked.back().caption, "Open file");
  EXPECT_EQ(asked.back().filter, "*.xml");
}

TEST_F(OutputTest, WithoutAModuleNothingIsSent) {
  std::string other = orva_test::TestDir() + "/gone.dll";
  // The file does not exist, so choosing it leaves the window without a module.
  Choose(QString::fromStdString(other));
  stub->ClearLog();
  answers = {File("any.xml", "x")};
  window->ui.BtnLoadAndSetOutputData->click();
  EXPECT_EQ(asked.back().filter, "*.xml");  // the file was chosen and read first
  EXPECT_EQ(Status(), "No Kelvra module loaded");
  for (QPushButton* b : {window->ui.BtnBeep, window->ui.BtnLEDSet, window->ui.BtnTouchDisplaySet,
                         window->ui.BtnLEDGetAvailable}) {
    // Cleared each time, so every button has to produce the message itself.
    window->statusBar()->clearMessage();
    b->click();
    EXPECT_EQ(Status(), "No Kelvra module loaded") << b->objectName().toStdString();
  }
  EXPECT_TRUE(stub->Calls().empty());
}

TEST_F(OutputTest, TheTouchDisplayAnswersWithAnImageShownInExternDisplay) {
  window->ui.BtnKelvClose->click();
  window->ui.BtnRegisterDeviceCallbacks->click();
  // Display images are shown only in this mode, and only through a registered callback, so both
  // steps come before the answer is triggered.
  window->ui.radioButtonVisExternDisplay->click();
  stub->Run("useroutput 3 48 36");
  window->ui.BtnTouchDisplaySet->click();
  EXPECT_TRUE(RunUntil([&] { return window->currentPicture().size() == QSize(48, 36); }));
}
