/*
 * A dialog is built from its resource as Qt widgets, and what the user does to them goes to the
 * owner as Windows messages. Buttons report through their clicked signals; context menus, list
 * clicks and list keys come through the event filter. The resource id is stored as each control's
 * object name, from which notifications read it back. Nothing here ends the dialog: Escape, the
 * close button and accept only send messages, and the owner's handlers decide what follows.
 */
#include "dialog_window.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTableWidget>

#include "mfc/CMenu.h"
#include "mfc/CWnd.h"

namespace {

// A control without text gets an empty string.
QString text(const ControlResource& c) {
  return QString::fromUtf16(c.text ? c.text : u"");
}

QWidget* makeListView(const ControlResource& c, QWidget* parent) {
  auto* list = new QTableWidget(parent);
  list->setColumnCount(0);
  list->verticalHeader()->hide();
  list->horizontalHeader()->setHighlightSections(false);
  list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  list->horizontalHeader()->setStretchLastSection(false);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setSelectionMode(c.style & LVS_SINGLESEL ? QAbstractItemView::SingleSelection
                                                 : QAbstractItemView::ExtendedSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectItems);
  list->setShowGrid(false);
  list->setWordWrap(false);
  // A row is the font's height plus 4 pixels, so a 16 pixel font gives rows of 20.
  list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 4);
  list->setFrameShape(c.style & WS_BORDER ? QFrame::StyledPanel : QFrame::NoFrame);
  return list;
}

}  // namespace

DialogWindow::DialogWindow(const DialogResource& resource, CWnd* owner, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      owner_(owner) {
  QFont font(QString::fromUtf16(resource.font ? resource.font : u"MS Shell Dlg"));
  // Points become pixels at 96 per inch, and the added 36, half of 72, rounds to the nearest: 8
  // points give 804 / 72 = 11 pixels.
  font.setPixelSize((resource.pointSize * 96 + 36) / 72);
  // The font is set before the controls are made, because they inherit it and makeListView takes
  // its row height from it.
  setFont(font);
  setWindowTitle(QString::fromUtf16(resource.caption ? resource.caption : u""));
  setFixedSize(DialogUnitsToPixels(0, 0, resource.cx, resource.cy).size());
  // The current radio group is carried from one addControl call to the next, so the order of the
  // controls in the resource decides which radio buttons belong together.
  QButtonGroup* group = nullptr;
  for (const auto& control : resource.controls) addControl(control, group);
  // The system menu opens with Alt+Space, as the window's own menu.
  if (resource.style & WS_SYSMENU) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
    connect(shortcut, &QShortcut::activated, this, &DialogWindow::openSystemMenu);
  }
}

// Creates the widget for one control, then gives it the name, place and event filter that all
// kinds share. The group is passed by reference since a radio button may start one and any other
// kind ends it.
void DialogWindow::addControl(const ControlResource& c, QButtonGroup*& group) {
  QWidget* w = nullptr;
  switch (c.kind) {
    case ControlKind::Static: {
      // A static text breaks its lines at words, as on Windows.
      auto* label = new QLabel(text(c), this);
      label->setWordWrap(true);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      w = label;
      break;
    }
    case ControlKind::Picture: {
      auto* label = new QLabel(this);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      w = label;
      break;
    }
    case ControlKind::Edit:
      if (c.style & ES_MULTILINE) {
        auto* edit = new QPlainTextEdit(text(c), this);
        edit->setReadOnly(c.style & ES_READONLY);
        edit->setLineWrapMode(c.style & ES_AUTOHSCROLL ? QPlainTextEdit::NoWrap
                                                       : QPlainTextEdit::WidgetWidth);
        w = edit;
      } else {
        auto* edit = new QLineEdit(text(c), this);
        edit->setReadOnly(c.style & ES_READONLY);
        w = edit;
      }
      break;
    case ControlKind::PushButton: {
      auto* button = new QPushButton(text(c), this);
      // Qt makes buttons in a dialog auto-default, which would let Enter press whichever has the
      // focus. With that off, Enter goes to the button that has the default style.
      button->setAutoDefault(false);
      button->setDefault(c.style & BS_DEFPUSHBUTTON);
      // The control is captured by copy, so the handler does not depend on the resource entry when
      // the click comes.
      connect(button, &QPushButton::clicked, this, [this, c] {
        owner_->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(c.id), BN_CLICKED));
      });
      w = button;
      break;
    }
    case ControlKind::RadioButton: {
      auto* radio = new QRadioButton(text(c), this);
      // A group starts at a radio button with WS_GROUP or at the first one after another kind of
      // control. Within a group, checking one button unchecks the others. For example, radio,
      // radio, static, radio makes two groups even without the style.
      if ((c.style & WS_GROUP) || !group) group = new QButtonGroup(this);
      group->addButton(radio);
      connect(radio, &QRadioButton::clicked, this, [this, c] {
        owner_->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(c.id), BN_CLICKED));
      });
      w = radio;
      break;
    }
    case ControlKind::ListView: {
      w = makeListView(c, this);
      auto* list = static_cast<QTableWidget*>(w);
      // Mouse events arrive at the viewport and keys at the list itself, so the filter is needed
      // on both; the list gets its own at the end of this method.
      list->viewport()->installEventFilter(this);
      break;
    }
  }
  if (c.kind != ControlKind::RadioButton) group = nullptr;
  // notify turns this name back into the number, so it must stay the plain decimal id.
  w->setObjectName(QString::number(c.id));
  w->setGeometry(DialogUnitsToPixels(c.x, c.y, c.cx, c.cy));
  w->installEventFilter(this);
}

// Sends WM_NOTIFY with the control's id and a structure that begins with the common header. The
// structure is on the stack, so its address is valid only until SendMessage returns and a handler
// must not keep it.
void DialogWindow::notify(QWidget* control, UINT code, WORD key) {
  NMLVKEYDOWN message{{control, static_cast<UINT_PTR>(control->objectName().toInt()), code}, key, 0};
  owner_->SendMessage(WM_NOTIFY, message.hdr.idFrom, reinterpret_cast<LPARAM>(&message));
}

// Sees the events of the controls before they do. Context menu requests are consumed, while list
// clicks and keys are reported and still passed on for normal handling.
bool DialogWindow::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  // The list's viewport stands for the list.
  auto* list = widget ? qobject_cast<QTableWidget*>(widget->parentWidget()) : nullptr;
  QWidget* control = list && list->viewport() == widget ? list : widget;
  if (!control || control == this) return QDialog::eventFilter(watched, event);

  if (event->type() == QEvent::ContextMenu) {
    auto* menu = static_cast<QContextMenuEvent*>(event);
    // A menu asked for by keyboard has no mouse position and is marked by the point (-1, -1);
    // otherwise the point is in screen coordinates.
    LPARAM point = menu->reason() == QContextMenuEvent::Keyboard
                       ? MAKELPARAM(-1, -1)
                       : MAKELPARAM(menu->globalPos().x(), menu->globalPos().y());
    owner_->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(control), point);
    // The event stops here, so a control such as a line edit does not show its own menu as well.
    return true;
  }
  // This filter runs before the list handles the event, so a direct call would report the old
  // selection. The queued call waits for the event loop, by which time the list has processed the
  // input.
  if (qobject_cast<QTableWidget*>(control)) {
    // The list has taken the click or the key first, so its selection is the new one.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
      QMetaObject::invokeMethod(
          this, [this, control] { notify(control, NM_CLICK); }, Qt::QueuedConnection);
    if (event->type() == QEvent::KeyPress) {
      WORD key = static_cast<WORD>(static_cast<QKeyEvent*>(event)->key());
      QMetaObject::invokeMethod(
          this, [this, control, key] { notify(control, LVN_KEYDOWN, key); }, Qt::QueuedConnection);
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Shows the owner's system menu at the top left of the client area and waits for the choice. The
// command is returned instead of sent by the menu, and zero, when nothing was chosen, sends
// nothing.
void DialogWindow::openSystemMenu() {
  CMenu* menu = owner_->GetSystemMenu(FALSE);
  QPoint at = mapToGlobal(QPoint(0, 0));
  UINT command = static_cast<UINT>(menu->TrackPopupMenu(TPM_RETURNCMD, at.x(), at.y(), owner_));
  if (command) owner_->SendMessage(WM_SYSCOMMAND, command);
}

// Qt calls this for Escape. The base method is not called, so the window stays open unless the
// owner's IDCANCEL handler ends it.
void DialogWindow::reject() {
  owner_->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
}

// As with reject, the result is left to the owner, here to its IDOK handler.
void DialogWindow::accept() {
  owner_->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED));
}

void DialogWindow::closeEvent(QCloseEvent* event) {
  // The dialog ends through its system command, so the program sees the close.
  event->ignore();
  owner_->SendMessage(WM_SYSCOMMAND, SC_CLOSE);
}
