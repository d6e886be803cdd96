#pragma once
// CMenu: a menu from the resource table or built by the program, shown as a tracked pop-up.
#include <memory>
#include <vector>

#include "mfc/CString.h"
#include "mfc/afxtypes.h"

class CWnd;

class CMenu {
 public:
  BOOL LoadMenu(UINT id);
  CMenu* GetSubMenu(int position) const;
  BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCTSTR text = nullptr);
  int GetMenuItemCount() const { return static_cast<int>(items_.size()); }
  // With TPM_RETURNCMD the chosen command (0 for none); without, it is sent to owner as WM_COMMAND.
  BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT = nullptr);
  BOOL DestroyMenu();

  struct Item {
    UINT flags;
    UINT id;
    CString text;
    std::unique_ptr<CMenu> popup;
  };
  const std::vector<Item>& Items() const { return items_; }

 private:
  std::vector<Item> items_;
};
