/*
 * Keeps the registered callbacks as a two-level tree for a view and lets callback code look up a
 * row's thread pool. Each item under the hidden root is an event whose first child holds the
 * device, or "Generic", and whose second child holds the status. Model indexes carry raw item
 * pointers, so items are added and removed inside a model reset. The recursive treeLock_ guards
 * lookups and changes, and callers also take it when they swap a row's pool. A status update is
 * queued to the model's own thread, which looks the item up again before changing it.
 */
#include "api_test_app/RegisteredCallBackModel.h"

#include <QtCore/QMetaObject>
#include <QtGui/QFont>
#include <QtWidgets/QApplication>
#include <chrono>
#include <thread>

#include "api_test_app/CallBackModel.h"

// Stores the parent but does not join its list; the creator must call appendChild. The entry is a
// borrowed pointer that the item never deletes.
RegisteredCallBackItem::RegisteredCallBackItem(const QVariant& value, RegisteredCallBackItem* parent,
                                               CallBackEntry* entry)
    : parent_(parent), entry_(entry) {
  values_.append(value);
}

// Deletes the whole subtree below, but does not take the item out of its parent's list;
// removeChild does that.
RegisteredCallBackItem::~RegisteredCallBackItem() {
  qDeleteAll(children_);
}

// A pointer that is not among the children is neither deleted nor removed.
void RegisteredCallBackItem::removeChild(RegisteredCallBackItem* child) {
  int at = children_.indexOf(child);
  if (at < 0) return;
  delete child;
  children_.removeAt(at);
}

// Found by a linear search in the parent's list, so it stays right after siblings are removed. The
// root reports 0.
int RegisteredCallBackItem::row() const {
  return parent_ ? parent_->children_.indexOf(const_cast<RegisteredCallBackItem*>(this)) : 0;
}

// The root is never shown as a row; its value serves as the column header.
RegisteredCallBackModel::RegisteredCallBackModel()
    : QAbstractItemModel(nullptr), root_(new RegisteredCallBackItem(QStringLiteral("Title"), nullptr)) {}

RegisteredCallBackModel::~RegisteredCallBackModel() {
  delete root_;
}

QModelIndex RegisteredCallBackModel::index(int row, int column, const QModelIndex& parent) const {
  // Rejects rows and columns out of range, so child() below gets only valid positions.
  if (!hasIndex(row, column, parent)) return QModelIndex();
  RegisteredCallBackItem* p =
      parent.isValid() ? static_cast<RegisteredCallBackItem*>(parent.internalPointer()) : root_;
  RegisteredCallBackItem* c = p->child(row);
  return c ? createIndex(row, column, c) : QModelIndex();
}

// An event directly under the root has no visible parent and returns an invalid index. For the
// status child of the second event the result is row 1, column 0.
QModelIndex RegisteredCallBackModel::parent(const QModelIndex& index) const {
  if (!index.isValid()) return QModelIndex();
  auto* item = static_cast<RegisteredCallBackItem*>(index.internalPointer());
  RegisteredCallBackItem* p = item->parentItem();
  if (!p || p == root_) return QModelIndex();
  return createIndex(p->row(), 0, p);
}

int RegisteredCallBackModel::rowCount(const QModelIndex& parent) const {
  // Only column 0 has children, as Qt expects of tree models.
  if (parent.column() > 0) return 0;
  RegisteredCallBackItem* p =
      parent.isValid() ? static_cast<RegisteredCallBackItem*>(parent.internalPointer()) : root_;
  return p->childCount();
}

int RegisteredCallBackModel::columnCount(const QModelIndex& parent) const {
  RegisteredCallBackItem* p =
      parent.isValid() ? static_cast<RegisteredCallBackItem*>(parent.internalPointer()) : root_;
  return p->columnCount();
}

QVariant RegisteredCallBackModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  auto* item = static_cast<RegisteredCallBackItem*>(index.internalPointer());
  if (role == Qt::DisplayRole) return item->data(index.column());
  // The device and status lines are drawn two points smaller than the application font, so 9
  // becomes 7.
  if (role == Qt::FontRole && item->parentItem() != root_) {
    QFont f = QApplication::font();
    f.setPointSize(f.pointSize() - 2);
    return f;
  }
  return QVariant();
}

QVariant RegisteredCallBackModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return root_->data(section);
  return QVariant();
}

// Returns the first event that matches. An empty device accepts the event name alone; otherwise
// the first child's text must equal it. The lock ends on return, so a caller that goes on using
// the pointer should hold treeLock_ itself; the mutex is recursive to allow that.
RegisteredCallBackItem* RegisteredCallBackModel::findItem(const QString& event, const QString& device) const {
  std::lock_guard<std::recursive_mutex> lock(treeLock_);
  for (int i = 0; i < root_->childCount(); ++i) {
    RegisteredCallBackItem* item = root_->child(i);
    if (item->data(0).toString() != event) continue;
    if (device.isEmpty() || (item->child(0) && item->child(0)->data(0).toString() == device)) return item;
  }
  return nullptr;
}

// Null if there is no item, no entry or no pool. Hold treeLock() for as long as the result is
// used: registerRows swaps the pool under that lock and deletes the old one afterwards.
ThreadPoolLibrary::ThreadPool* RegisteredCallBackModel::findThreadPool(const QString& event,
                                                                       const QString& device) const {
  std::lock_guard<std::recursive_mutex> lock(treeLock_);
  RegisteredCallBackItem* item = findItem(event, device);
  return item && item->entry() ? item->entry()->pool : nullptr;
}

// If a matching item exists, it stays with its entry and status, so registering again adds no
// second line. The reset makes views drop indexes that hold old item pointers.
void RegisteredCallBackModel::addItem(const QString& event, const QString& device, const QString& status,
                                      CallBackEntry* entry) {
  std::lock_guard<std::recursive_mutex> lock(treeLock_);
  beginResetModel();
  if (!findItem(event, device)) {
    auto* item = new RegisteredCallBackItem(event, root_, entry);
    // The order of the two children matters: findItem compares child 0 with the device, and
    // applyStatus writes child 1.
    item->appendChild(
        new RegisteredCallBackItem(device.isEmpty() ? QStringLiteral("Generic") : device, item));
    item->appendChild(new RegisteredCallBackItem(status, item));
    root_->appendChild(item);
  }
  endResetModel();
}

void RegisteredCallBackModel::removeItem(const QString& event, const QString& device) {
  std::lock_guard<std::recursive_mutex> lock(treeLock_);
  beginResetModel();
  if (RegisteredCallBackItem* item = findItem(event, device)) root_->removeChild(item);
  endResetModel();
}

// Without a matching item it returns at once, with nothing queued and no pause. The lock covers
// only this check, so other threads can use the tree while the caller sleeps for 200 ms.
void RegisteredCallBackModel::updateStatus(const QString& event, const QString& device, const QString& info) {
  {
    std::lock_guard<std::recursive_mutex> lock(treeLock_);
    if (!findItem(event, device)) return;
  }
  // A queued call dies with the model, so a status for a replaced model is never applied.
  QMetaObject::invokeMethod(
      this, [this, event, device, info] { applyStatus(event, device, info); }, Qt::QueuedConnection);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

void RegisteredCallBackModel::applyStatus(const QString& event, const QString& device, const QString& info) {
  RegisteredCallBackItem* item;
  {
    std::lock_guard<std::recursive_mutex> lock(treeLock_);
    // Searched again because the item may have been removed between queuing and running.
    item = findItem(event, device);
    if (!item || item->childCount() < 2) return;
    item->child(1)->setData(0, info);
  }
  // Covers the event's children from the first to the last, rows 0 to 1 here. The signals follow
  // after the lock's scope, so directly connected slots do not run under it.
  QModelIndex first = createIndex(0, 0, item->child(0));
  QModelIndex last = createIndex(item->childCount() - 1, 0, item->child(item->childCount() - 1));
  emit dataChanged(first, last, {});
  emit updateList();
}
