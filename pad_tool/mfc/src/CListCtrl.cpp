/*
 * Presents a QTableWidget through the list control's row and column calls. Each call fetches the
 * widget again through table(), which yields null when the object is unbound or bound to another
 * kind of widget, and the calls then return a neutral failure value. Cell text sits in the table's
 * items, and a row's data value sits in the user role of its first cell, so that cell must survive
 * text changes.
 */
#include "mfc/CListCtrl.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>
#include <algorithm>
#include <vector>

namespace {

// Qt reports the rows whose columns are all selected and promises no order; the sort lets
// GetNextSelectedItem walk upwards.
std::vector<int> selectedRows(QTableWidget* t) {
  std::vector<int> rows;
  for (const QModelIndex& i : t->selectionModel()->selectedRows()) rows.push_back(i.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

QTableWidgetItem* readOnlyItem(LPCTSTR text) {
  auto* item = new QTableWidgetItem(QString::fromUtf16(text ? text : u""));
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

}  // namespace

QTableWidget* CListCtrl::table() const {
  return qobject_cast<QTableWidget*>(m_hWnd);
}

// Only grid lines and full-row selection have a counterpart here; other bits are ignored and do
// not appear in the returned previous style.
DWORD CListCtrl::SetExtendedStyle(DWORD style) {
  QTableWidget* t = table();
  if (!t) return 0;
  DWORD before = (t->showGrid() ? LVS_EX_GRIDLINES : 0) |
                 (t->selectionBehavior() == QAbstractItemView::SelectRows ? LVS_EX_FULLROWSELECT : 0);
  t->setShowGrid(style & LVS_EX_GRIDLINES);
  t->setSelectionBehavior(style & LVS_EX_FULLROWSELECT ? QAbstractItemView::SelectRows
                                                       : QAbstractItemView::SelectItems);
  return before;
}

int CListCtrl::InsertColumn(int column, LPCTSTR heading, int, int width) {
  QTableWidget* t = table();
  if (!t) return -1;
  // An index past the end appends: with two columns, 99 becomes 2. Callers should go on with the
  // returned index, not the one they passed.
  column = std::clamp(column, 0, t->columnCount());
  t->insertColumn(column);
  t->setHorizontalHeaderItem(column, new QTableWidgetItem(QString::fromUtf16(heading)));
  t->horizontalHeaderItem(column)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  if (width >= 0) t->setColumnWidth(column, width);
  return column;
}

int CListCtrl::InsertItem(int item, LPCTSTR text) {
  QTableWidget* t = table();
  if (!t) return -1;
  item = std::clamp(item, 0, t->rowCount());
  t->insertRow(item);
  t->setItem(item, 0, readOnlyItem(text));
  return item;
}

BOOL CListCtrl::SetItemText(int item, int subItem, LPCTSTR text) {
  QTableWidget* t = table();
  if (!t || item < 0 || item >= t->rowCount() || subItem < 0 || subItem >= t->columnCount()) return FALSE;
  // Setting a new item deletes the old one, so the user-role value is carried over; otherwise
  // changing the text of column 0 would lose the row's item data.
  QVariant data = t->item(item, subItem) ? t->item(item, subItem)->data(Qt::UserRole) : QVariant();
  t->setItem(item, subItem, readOnlyItem(text));
  t->item(item, subItem)->setData(Qt::UserRole, data);
  return TRUE;
}

CString CListCtrl::GetItemText(int item, int subItem) const {
  QTableWidget* t = table();
  QTableWidgetItem* cell = t ? t->item(item, subItem) : nullptr;
  return cell ? CString(cell->text()) : CString();
}

BOOL CListCtrl::SetItemData(int item, DWORD_PTR data) {
  QTableWidget* t = table();
  QTableWidgetItem* cell = t ? t->item(item, 0) : nullptr;
  // Without a cell in column 0 there is nowhere to keep the value.
  if (!cell) return FALSE;
  cell->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(data));
  return TRUE;
}

DWORD_PTR CListCtrl::GetItemData(int item) const {
  QTableWidget* t = table();
  QTableWidgetItem* cell = t ? t->item(item, 0) : nullptr;
  return cell ? static_cast<DWORD_PTR>(cell->data(Qt::UserRole).toULongLong()) : 0;
}

BOOL CListCtrl::DeleteAllItems() {
  QTableWidget* t = table();
  if (!t) return FALSE;
  t->setRowCount(0);
  return TRUE;
}

int CListCtrl::GetItemCount() const {
  QTableWidget* t = table();
  return t ? t->rowCount() : 0;
}

UINT CListCtrl::GetSelectedCount() const {
  QTableWidget* t = table();
  return t ? static_cast<UINT>(selectedRows(t).size()) : 0;
}

// A position is the row plus one, so that no selection is the null position.
POSITION CListCtrl::GetFirstSelectedItemPosition() const {
  QTableWidget* t = table();
  if (!t) return nullptr;
  std::vector<int> rows = selectedRows(t);
  return rows.empty() ? nullptr : reinterpret_cast<POSITION>(static_cast<uintptr_t>(rows.front() + 1));
}

// With rows 2 and 5 selected the first position is 3; this call returns 2 and leaves 6, the next
// returns 5 and leaves null, which ends the caller's loop. The selection is read anew each time,
// so changing it during the loop changes the rows that follow.
int CListCtrl::GetNextSelectedItem(POSITION& position) const {
  int row = static_cast<int>(reinterpret_cast<uintptr_t>(position)) - 1;
  position = nullptr;
  QTableWidget* t = table();
  if (!t) return row;
  for (int next : selectedRows(t))
    if (next > row) {
      position = reinterpret_cast<POSITION>(static_cast<uintptr_t>(next + 1));
      break;
    }
  return row;
}

BOOL CListCtrl::GetItemRect(int item, LPRECT rect, UINT) const {
  QTableWidget* t = table();
  if (!t || item < 0 || item >= t->rowCount() || t->columnCount() == 0) return FALSE;
  QRect first = t->visualRect(t->model()->index(item, 0));
  QRect last = t->visualRect(t->model()->index(item, t->columnCount() - 1));
  // Cell rectangles are relative to the viewport; the shift makes them relative to the whole table
  // widget, headers included. QRect's right() and bottom() are the last pixels inside, hence the
  // added one: a row 100 wide from 0 has right() 99 and gives 100.
  QRect row = first.united(last).translated(t->viewport()->pos());
  *rect = RECT{row.left(), row.top(), row.right() + 1, row.bottom() + 1};
  return TRUE;
}
