#pragma once
// CListCtrl: the list view in report view, over a table widget; each row carries item data.
#include "mfc/CWnd.h"

class QTableWidget;

class CListCtrl : public CWnd {
 public:
  DWORD SetExtendedStyle(DWORD style);
  int InsertColumn(int column, LPCTSTR heading, int format = LVCFMT_LEFT, int width = -1);
  int InsertItem(int item, LPCTSTR text);
  BOOL SetItemText(int item, int subItem, LPCTSTR text);
  CString GetItemText(int item, int subItem) const;
  BOOL SetItemData(int item, DWORD_PTR data);
  DWORD_PTR GetItemData(int item) const;
  BOOL DeleteAllItems();
  int GetItemCount() const;
  UINT GetSelectedCount() const;
  // Selected rows in index order.
  POSITION GetFirstSelectedItemPosition() const;
  int GetNextSelectedItem(POSITION& position) const;
  // In the list's client coordinates.
  BOOL GetItemRect(int item, LPRECT rect, UINT code) const;

 private:
  QTableWidget* table() const;
};
