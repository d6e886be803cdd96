/*
 * Keeps a menu as a plain tree of items and turns it into a QMenu only while it is being shown.
 * LoadMenu fills the tree from the resource table, AppendMenu extends it, and TrackPopupMenu
 * builds the Qt menu, waits for a choice and reports the command.
 */
#include "mfc/CMenu.h"

#include <QAction>
#include <QMenu>

#include "mfc/CWnd.h"
#include "mfc/resources.h"

namespace {

void fill(CMenu& menu, const std::vector<MenuItemResource>& items) {
  for (const auto& item : items) {
    // An entry without children is a command, or a separator when its text is null.
    if (item.popup.empty()) {
      menu.AppendMenu(item.text ? MF_STRING : MF_SEPARATOR, item.id, item.text);
      continue;
    }
    menu.AppendMenu(MF_POPUP, 0, item.text);
    // The pop-up was appended just now, so it is the last item.
    fill(*menu.GetSubMenu(menu.GetMenuItemCount() - 1), item.popup);
  }
}

void build(QMenu& qmenu, const CMenu& menu) {
  for (const auto& item : menu.Items()) {
    if (item.flags & MF_SEPARATOR) {
      qmenu.addSeparator();
    } else if (item.flags & MF_POPUP) {
      build(*qmenu.addMenu(item.text.ToQString()), *item.popup);
    } else {
      qmenu.addAction(item.text.ToQString())->setData(item.id);
    }
  }
}

}  // namespace

BOOL CMenu::LoadMenu(UINT id) {
  const MenuResource* resource = AfxFindMenu(id);
  if (!resource) return FALSE;
  items_.clear();
  fill(*this, resource->items);
  return TRUE;
}

CMenu* CMenu::GetSubMenu(int position) const {
  if (position < 0 || position >= GetMenuItemCount()) return nullptr;
  // The item keeps ownership; the pointer dies with LoadMenu or DestroyMenu.
  return items_[static_cast<size_t>(position)].popup.get();
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, LPCTSTR text) {
  Item item{flags, static_cast<UINT>(id), CString(text), nullptr};
  if (flags & MF_POPUP) item.popup = std::make_unique<CMenu>();
  items_.push_back(std::move(item));
  return TRUE;
}

BOOL CMenu::DestroyMenu() {
  items_.clear();
  return TRUE;
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT) {
  QMenu qmenu(owner ? owner->GetSafeHwnd() : nullptr);
  build(qmenu, *this);
  QAction* chosen = qmenu.exec(QPoint(x, y));
  // Dismissing the menu gives 0, so a command with identifier 0 could not be told from no choice.
  UINT command = chosen ? chosen->data().toUInt() : 0;
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(command);
  // The zero high word equals BN_CLICKED, the code ON_COMMAND entries are matched by.
  if (command && owner) owner->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(command), 0));
  return command != 0;
}
