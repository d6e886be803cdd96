#include "mfc/CWnd.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <unordered_map>

#include "gdi_object.h"
#include "mfc/CMenu.h"
#include "mfc/CWinApp.h"

namespace {

// The objects bound to windows, and the temporary ones made for windows without one.
std::unordered_map<HWND, CWnd*>& permanent() {
  static std::unordered_map<HWND, CWnd*> map;
  return map;
}
std::unordered_map<HWND, std::unique_ptr<CWnd>>& temporary() {
  static std::unordered_map<HWND, std::unique_ptr<CWnd>> map;
  return map;
}

// The search starts at the most derived class, so its entry wins over one of a base class, such as
// a dialog's own IDOK handler over CDialog's. Each table ends at the entry without a function.
// Code and identifier count only for commands and notifications.
const AFX_MSGMAP_ENTRY* findEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id) {
  for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr)
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->pfn; ++e) {
      if (e->nMessage != message) continue;
      if ((message == WM_COMMAND || message == WM_NOTIFY) && (e->nCode != code || e->nID != id)) continue;
      return e;
    }
  return nullptr;
}

}  // namespace

HWND AfxControlWidget(HWND dialog, int id) {
  // Only direct children are searched, so a widget nested inside a control cannot be taken for
  // one.
  return dialog ? dialog->findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly) : nullptr;
}

CWnd::CWnd() = default;

CWnd::~CWnd() {
  Detach();
}

CWnd* CWnd::FromHandle(HWND window) {
  if (!window) return nullptr;
  auto p = permanent().find(window);
  if (p != permanent().end()) return p->second;
  auto& slot = temporary()[window];
  if (!slot) {
    slot = std::make_unique<CWnd>();
    slot->m_hWnd = window;
    // Ties the temporary object's life to the widget's; a later widget at the same address then
    // gets a fresh object.
    QObject::connect(window, &QObject::destroyed, [window] { temporary().erase(window); });
  }
  return slot.get();
}

BOOL CWnd::SubclassWindow(HWND window) {
  if (!window || m_hWnd) return FALSE;
  m_hWnd = window;
  permanent()[window] = this;
  // The permanent object takes over, so a pointer FromHandle returned earlier for this window is
  // no longer valid.
  temporary().erase(window);
  // Captures the window and not this, because the object may be detached or gone by then; the
  // table tells who is bound at that moment.
  QObject::connect(window, &QObject::destroyed, [window] {
    auto p = permanent().find(window);
    if (p == permanent().end()) return;
    p->second->m_hWnd = nullptr;
    permanent().erase(p);
  });
  return TRUE;
}

HWND CWnd::Detach() {
  HWND window = m_hWnd;
  if (window) {
    auto p = permanent().find(window);
    // A temporary object is not in this table, and its end must not remove the entry of the object
    // that replaced it.
    if (p != permanent().end() && p->second == this) permanent().erase(p);
  }
  m_hWnd = nullptr;
  return window;
}

CWnd* CWnd::GetDlgItem(int id) const {
  return FromHandle(AfxControlWidget(m_hWnd, id));
}

int CWnd::GetDlgCtrlID() const {
  return m_hWnd ? m_hWnd->objectName().toInt() : 0;
}

BOOL CWnd::EnableWindow(BOOL enable) {
  if (!m_hWnd) return FALSE;
  // The result is the previous state, nonzero if the window was disabled, and not a sign of
  // success.
  BOOL wasDisabled = !m_hWnd->isEnabled();
  m_hWnd->setEnabled(enable);
  return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const {
  return m_hWnd && m_hWnd->isEnabled();
}

void CWnd::SetWindowText(LPCTSTR text) {
  if (!m_hWnd) return;
  QString t = QString::fromUtf16(text ? text : u"");
  // Tested first because a top-level widget shows its text as a title, whatever its class. A child
  // of none of the kinds below is left unchanged.
  if (m_hWnd->isWindow())
    m_hWnd->setWindowTitle(t);
  else if (auto* label = qobject_cast<QLabel*>(m_hWnd))
    label->setText(t);
  else if (auto* line = qobject_cast<QLineEdit*>(m_hWnd))
    line->setText(t);
  else if (auto* edit = qobject_cast<QPlainTextEdit*>(m_hWnd))
    edit->setPlainText(t);
  else if (auto* button = qobject_cast<QAbstractButton*>(m_hWnd))
    button->setText(t);
}

void CWnd::GetWindowText(CString& text) const {
  QString t;
  if (!m_hWnd)
    t.clear();
  else if (m_hWnd->isWindow())
    t = m_hWnd->windowTitle();
  else if (auto* label = qobject_cast<QLabel*>(m_hWnd))
    t = label->text();
  else if (auto* line = qobject_cast<QLineEdit*>(m_hWnd))
    t = line->text();
  else if (auto* edit = qobject_cast<QPlainTextEdit*>(m_hWnd))
    t = edit->toPlainText();
  else if (auto* button = qobject_cast<QAbstractButton*>(m_hWnd))
    t = button->text();
  text = CString(t);
}

void CWnd::SetIcon(HICON icon, BOOL) {
  if (!m_hWnd || !icon) return;
  // Adding to the present icon lets the small and the big picture live together; Qt picks by size,
  // so the size argument is not needed.
  QIcon both = m_hWnd->windowIcon();
  both.addPixmap(QPixmap::fromImage(icon->image));
  m_hWnd->setWindowIcon(both);
}

CMenu* CWnd::GetSystemMenu(BOOL revert) {
  // Reverting throws away appended items and makes a pointer returned earlier invalid.
  if (revert || !systemMenu_) {
    systemMenu_ = std::make_unique<CMenu>();
    systemMenu_->AppendMenu(MF_STRING, SC_CLOSE, u"&Close\tAlt+F4");
  }
  return systemMenu_.get();
}

void CWnd::ClientToScreen(LPRECT rect) const {
  if (!m_hWnd) return;
  QPoint origin = m_hWnd->mapToGlobal(QPoint(0, 0));
  rect->left += origin.x();
  rect->right += origin.x();
  rect->top += origin.y();
  rect->bottom += origin.y();
}

void CWnd::ClientToScreen(LPPOINT point) const {
  if (!m_hWnd) return;
  QPoint p = m_hWnd->mapToGlobal(QPoint(point->x, point->y));
  *point = POINT{p.x(), p.y()};
}

int CWnd::MessageBox(LPCTSTR text, LPCTSTR caption, UINT type) {
  QString title = caption       ? QString::fromUtf16(caption)
                  : AfxGetApp() ? AfxGetApp()->m_pszAppName.ToQString()
                                : "";
  QMessageBox box(
      (type & MB_ICONEXCLAMATION) == MB_ICONEXCLAMATION ? QMessageBox::Warning : QMessageBox::NoIcon, title,
      QString::fromUtf16(text), QMessageBox::Ok, m_hWnd);
  box.exec();
  return IDOK;
}

// The exchange is done by the class's DoDataExchange: TRUE reads the controls into the members,
// FALSE writes the members to the controls.
BOOL CWnd::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx(this, saveAndValidate);
  DoDataExchange(&dx);
  return TRUE;
}

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY none[] = {{0, 0, 0, nullptr}};
  // The null base function ends the chain that findEntry follows.
  static const AFX_MSGMAP map = {nullptr, none};
  return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const {
  return GetThisMessageMap();
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  UINT code = 0, id = 0;
  if (message == WM_COMMAND) {
    // MAKEWPARAM(IDCANCEL, BN_CLICKED) splits into code 0 and identifier 2. For WM_NOTIFY, lParam
    // must point to a record that stays alive during the call.
    code = HIWORD(wParam);
    id = LOWORD(wParam);
  } else if (message == WM_NOTIFY) {
    auto* header = reinterpret_cast<const NMHDR*>(lParam);
    code = header->code;
    id = static_cast<UINT>(header->idFrom);
  }
  const AFX_MSGMAP_ENTRY* entry = findEntry(GetMessageMap(), message, code, id);
  if (!entry) return DefWindowProc(message, wParam, lParam);
  LRESULT result = 0;
  entry->pfn(this, wParam, lParam, &result);
  return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM) {
  // The mask drops the low four bits, so 0xF063 still counts as SC_CLOSE. The close is sent as a
  // message of its own, which lets a map or an override such as CDialog's decide what closing
  // means.
  if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) return SendMessage(WM_CLOSE);
  return 0;
}

void CWnd::OnSysCommand(UINT id, LPARAM lParam) {
  // Calls the default directly: sending the message again would find the same map entry and
  // recurse without end.
  DefWindowProc(WM_SYSCOMMAND, id, lParam);
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  CWnd* control = dx->m_pDlgWnd->GetDlgItem(id);
  // A missing control leaves the member as it was.
  if (!control) return;
  if (dx->m_bSaveAndValidate)
    control->GetWindowText(value);
  else
    control->SetWindowText(value);
}

void DDX_Radio(CDataExchange* dx, int id, int& value) {
  auto* first = qobject_cast<QRadioButton*>(AfxControlWidget(dx->m_pDlgWnd->GetSafeHwnd(), id));
  QButtonGroup* group = first ? first->group() : nullptr;
  if (!group) return;
  const QList<QAbstractButton*> buttons = group->buttons();
  if (dx->m_bSaveAndValidate) {
    // With no button checked, checkedButton is null and the search gives -1. The index follows the
    // order in which the group lists its buttons, and the loop below relies on the same order.
    value = buttons.indexOf(group->checkedButton());
    return;
  }
  // -1 clears the group, which an exclusive group does not allow.
  group->setExclusive(false);
  for (int i = 0; i < buttons.size(); ++i) buttons[i]->setChecked(i == value);
  group->setExclusive(true);
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  // UpdateData repeats the exchange in both directions, so a control that is already bound is
  // skipped.
  if (!control.GetSafeHwnd()) control.SubclassWindow(AfxControlWidget(dx->m_pDlgWnd->GetSafeHwnd(), id));
}
