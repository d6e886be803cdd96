#pragma once
// The tree of the registrations the module accepted: one event item per (event, device) with a
// device item and a status item. Only the GUI thread changes the tree, holding the tree lock;
// callbacks and pool workers read it holding the same lock.
#include <QtCore/QAbstractItemModel>
#include <QtCore/QList>
#include <QtCore/QVariant>
#include <mutex>

struct CallBackEntry;
namespace ThreadPoolLibrary {
class ThreadPool;
}

class RegisteredCallBackItem {
 public:
  RegisteredCallBackItem(const QVariant& value, RegisteredCallBackItem* parent,
                         CallBackEntry* entry = nullptr);
  ~RegisteredCallBackItem();
  RegisteredCallBackItem(const RegisteredCallBackItem&) = delete;
  RegisteredCallBackItem& operator=(const RegisteredCallBackItem&) = delete;

  void appendChild(RegisteredCallBackItem* child) { children_.append(child); }
  // Deletes the child's subtree, then takes it out of the list.
  void removeChild(RegisteredCallBackItem* child);
  RegisteredCallBackItem* child(int row) const { return children_.value(row); }
  int childCount() const { return children_.size(); }
  int columnCount() const { return values_.size(); }
  QVariant data(int column) const { return values_.value(column); }
  void setData(int column, const QVariant& value) { values_[column] = value; }
  int row() const;
  RegisteredCallBackItem* parentItem() const { return parent_; }
  CallBackEntry* entry() const { return entry_; }

 private:
  RegisteredCallBackItem* parent_;
  QList<RegisteredCallBackItem*> children_;
  QList<QVariant> values_;
  CallBackEntry* entry_;
};

class RegisteredCallBackModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  RegisteredCallBackModel();
  ~RegisteredCallBackModel() override;

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& index) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // GUI thread only.
  void addItem(const QString& event, const QString& device, const QString& status, CallBackEntry* entry);
  void removeItem(const QString& event, const QString& device);
  // The first event item that matches; an empty device matches the event's first entry.
  RegisteredCallBackItem* findItem(const QString& event, const QString& device) const;
  // The caller holds the tree lock while it uses the pool.
  ThreadPoolLibrary::ThreadPool* findThreadPool(const QString& event, const QString& device) const;
  // On a pool worker: hands the new status to the GUI thread, then pauses 200 ms unlocked.
  void updateStatus(const QString& event, const QString& device, const QString& info);

  std::recursive_mutex& treeLock() const { return treeLock_; }

 signals:
  void updateList();

 private:
  void applyStatus(const QString& event, const QString& device, const QString& info);

  RegisteredCallBackItem* root_;
  mutable std::recursive_mutex treeLock_;
};
