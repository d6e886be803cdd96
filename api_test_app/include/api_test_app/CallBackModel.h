#pragma once
// The table from which the user ticks the events to register: one for the generic events and
// one per listed device. Columns: event name, tick box, status.
#include <QtCore/QAbstractTableModel>
#include <QtCore/QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "kelvra/kelvra_api.h"

namespace ThreadPoolLibrary {
class ThreadPool;
}

struct CallBackEntry {
  bool ticked = true;
  QString name;
  int32_t code = 0;
  KelvCallback callback = nullptr;
  // Owned; null while the row is not registered. Set and cleared on the GUI thread under the
  // registered-callbacks tree lock, read by callbacks under the same lock.
  ThreadPoolLibrary::ThreadPool* pool = nullptr;
  QString status;
};

class CallBackModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  CallBackModel();
  ~CallBackModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Appended without a model reset: the tables are filled before a view shows them.
  void append(std::unique_ptr<CallBackEntry> entry) { rows_.push_back(std::move(entry)); }
  const std::vector<std::unique_ptr<CallBackEntry>>& rows() const { return rows_; }
  void resetStatus();
  // Model reset around a change of statuses made by the registration.
  void refresh();

 public slots:
  void OnHorizontalHeaderClicked(int section);

 private:
  std::vector<std::unique_ptr<CallBackEntry>> rows_;
};
