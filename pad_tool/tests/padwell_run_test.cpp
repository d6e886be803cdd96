// Padwell's start and end, the list's context menu with the clipboard copy, and the About dialog
// from the system menu with the fields of the program's version block.
#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>

#include "padwell/Padwell.h"
#include "padwell/resource.h"
#include "padwell_fixture.h"

namespace padwell_test {
namespace {

// Chooses the menu's entry with this text, as the user does.
void choose(QWidget* popup, const QString& text) {
  auto* menu = qobject_cast<QMenu*>(popup);
  for (QAction* action : menu->actions())
    if (action->text() == text) {
      menu->setActiveAction(action);
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QCoreApplication::sendEvent(menu, &enter);
      return;
    }
  ADD_FAILURE() << "no entry " << text.toStdString();
  menu->close();
}

TEST_F(Padwell, LibraryStartFailure) {
  CPadwellApp app;
  orvanta_fake::SetInitResult(-606);
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  pad_test::WhenModal([](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                      [&](QWidget* w) {
                        auto* box = static_cast<QMessageBox*>(w);
                        title = box->windowTitle();
                        text = box->text();
                        icon = box->icon();
                        box->button(QMessageBox::Ok)->click();
                      });
  static char name[] = "Padwell";
  char* argv[] = {name, nullptr};
  // InitInstance returns false and ExitInstance gives the exit code.
  EXPECT_EQ(0, AfxWinMain(1, argv));
  EXPECT_EQ("Padwell", title.toStdString());
  EXPECT_EQ("OVT API initialization failed with code -606", text.toStdString());
  EXPECT_EQ(QMessageBox::Warning, icon);
  EXPECT_EQ(0, orvanta_fake::ExitCalls());
}

TEST_F(Padwell, MainDialogBetweenStartAndEnd) {
  CPadwellApp app;
  int exitsWhileOpen = -1;
  pad_test::WhenModal([](QWidget* w) { return w->windowTitle() == "Orvanta - Padwell"; },
                      [&](QWidget* w) {
                        exitsWhileOpen = orvanta_fake::ExitCalls();
                        Press(w, IDOK);
                      });
  EXPECT_FALSE(app.InitInstance());
  EXPECT_EQ(0, exitsWhileOpen);
  EXPECT_EQ(1, orvanta_fake::InitCalls());
  EXPECT_EQ(1, orvanta_fake::ExitCalls());
}

TEST_F(Padwell, ContextMenuCopiesSerialNumber) {
  pad_test::ThreeDevicesSecondUnreadable();
  RunMain([](QWidget* w) {
    QTableWidget* list = List(w);
    QClipboard* clipboard = QGuiApplication::clipboard();

    // Without a selected row there is no menu.
    clipboard->setText("before");
    bool opened = false;
    pad_test::WhenPopup([&](QWidget* p) {
      opened = true;
      p->close();
    });
    QContextMenuEvent none(QContextMenuEvent::Keyboard, QPoint(5, 5));
    QCoreApplication::sendEvent(list, &none);
    EXPECT_FALSE(opened);
    pad_test::CancelWaits();

    // The menu key: beside the selected row's upper left corner.
    ClickRow(w, 1);
    QRect row = list->visualRect(list->model()->index(1, 0)).translated(list->viewport()->pos());
    QPoint expected = list->mapToGlobal(row.topLeft()) + QPoint(10, 10);
    QPoint at;
    pad_test::WhenPopup([&](QWidget* p) {
      at = p->pos();
      choose(p, "&Copy serial number");
    });
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(5, 5));
    QCoreApplication::sendEvent(list, &key);
    EXPECT_EQ(expected, at);
    EXPECT_EQ("SN2", clipboard->text().toStdString());

    // With the mouse, at the pointer; a clipboard held open elsewhere stays as it was.
    clipboard->setText("before");
    QWidget other;
    ASSERT_TRUE(OpenClipboard(&other));
    QPoint pointer = list->viewport()->mapToGlobal(QPoint(20, 30));
    pad_test::WhenPopup([&](QWidget* p) {
      at = p->pos();
      choose(p, "&Copy serial number");
    });
    QContextMenuEvent mouse(QContextMenuEvent::Mouse, QPoint(20, 30), pointer);
    QCoreApplication::sendEvent(list->viewport(), &mouse);
    EXPECT_EQ(pointer, at);
    EXPECT_EQ("before", clipboard->text().toStdString());
    EXPECT_TRUE(CloseClipboard());
  });
}

TEST_F(Padwell, AboutShowsVersionBlock) {
  RunMain([](QWidget* w) {
    // The system menu carries the entry.
    CMenu* menu = CWnd::FromHandle(w)->GetSystemMenu(FALSE);
    bool listed = false;
    for (const auto& item : menu->Items())
      listed = listed || (item.id == IDM_ABOUTBOX && item.text == CString(u"&About Padwell..."));
    EXPECT_TRUE(listed);

    struct Fields {
      std::string title, description, version, company, copyright;
      QSize logo;
    } seen;
    pad_test::WhenModal(
        [](QWidget* d) { return d->windowTitle().startsWith("About"); },
        [&](QWidget* d) {
          seen = {d->windowTitle().toStdString(),
                  Text(d, 1029),
                  Text(d, 1002),
                  Text(d, 1022),
                  Text(d, 1024),
                  qobject_cast<QLabel*>(AfxControlWidget(d, 1004))->pixmap(Qt::ReturnByValue).size()};
          Press(d, IDOK);
        });
    // The system's low four bits of the command do not count.
    CWnd::FromHandle(w)->SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX | 0x3);
    EXPECT_EQ("About Orvanta Padwell", seen.title);
    EXPECT_EQ("Pad tool test", seen.description);
    EXPECT_EQ("7.5.3.71", seen.version);
    EXPECT_EQ("Pad, Tools Test", seen.company);
    // The test program's block has no legal notice.
    EXPECT_EQ("", seen.copyright);
    EXPECT_EQ(QSize(165, 56), seen.logo);
  });
}

}  // namespace
}  // namespace padwell_test
