/*
 * Presents a list of event entries to Qt views as a table of three columns: name, tick box and
 * status text. Views read the entries through data(), and ticks come back through setData() or
 * through a click on the header of the tick column. Changes that touch all rows are wrapped in a
 * model reset, so that attached views read everything again.
 */
#include "api_test_app/CallBackModel.h"

CallBackModel::CallBackModel() : QAbstractTableModel(nullptr) {}

// The rows' pools are not touched here: unregistration and the window's teardown delete them.
CallBackModel::~CallBackModel() = default;

int CallBackModel::rowCount(const QModelIndex& parent) const {
  // A flat table has no children, so a valid parent must report zero rows.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CallBackModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 3;
}

QVariant CallBackModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return QVariant();
  const CallBackEntry& e = *rows_[static_cast<size_t>(index.row())];
  if (role == Qt::DisplayRole) {
    if (index.column() == 0) return e.name;
    if (index.column() == 2) return e.status;
  } else if (role == Qt::CheckStateRole && index.column() == 1) {
    return e.ticked ? Qt::Checked : Qt::Unchecked;
  }
  return QVariant();
}

bool CallBackModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (index.isValid() && index.row() < static_cast<int>(rows_.size()) && role == Qt::CheckStateRole &&
      index.column() == 1) {
    rows_[static_cast<size_t>(index.row())]->ticked = value.toInt() == Qt::Checked;
    emit dataChanged(index, index);
  }
  return true;
}

QVariant CallBackModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
  if (section == 0) return QStringLiteral("Event");
  if (section == 1) return QString();
  if (section == 2) return QStringLiteral("Status");
  return QVariant();
}

Qt::ItemFlags CallBackModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::ItemIsEnabled;
  Qt::ItemFlags base = QAbstractTableModel::flags(index);
  if (index.column() == 1) return base | Qt::ItemIsUserCheckable | Qt::ItemIsEditable;
  return base;
}

void CallBackModel::OnHorizontalHeaderClicked(int section) {
  if (section != 1 || rows_.empty()) return;
  beginResetModel();
  // The first row decides for the whole table: with ticks on, off, on, one click turns all three
  // off and the next turns all three on.
  bool tick = !rows_.front()->ticked;
  for (auto& r : rows_) r->ticked = tick;
  endResetModel();
}

void CallBackModel::resetStatus() {
  beginResetModel();
  for (auto& r : rows_) r->status.clear();
  endResetModel();
}

void CallBackModel::refresh() {
  // An empty reset alters no data; it makes attached views re-read entries that were changed
  // without a signal.
  beginResetModel();
  endResetModel();
}
