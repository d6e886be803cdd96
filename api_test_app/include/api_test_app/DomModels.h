#pragma once
// Read-only table models over parsed module XML: the device list and the device properties.
#include <QtCore/QAbstractTableModel>
#include <QtXml/QDomDocument>

// The text with every line break ("\r\n", "\r", "\n") removed.
QString JoinLines(const QString& text);

class DevicesInfoDomModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  DevicesInfoDomModel() : QAbstractTableModel(nullptr) {}
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Kelvra/DeviceIdentifierList of the document; a null node when either is missing.
  void setDocument(const QDomDocument& document);
  void clear();

 private:
  QDomNode list_;
};

class DevicePropertiesDomModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  DevicePropertiesDomModel() : QAbstractTableModel(nullptr) {}
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Kelvra/DeviceProperties of the document; a null node when either is missing.
  void setDocument(const QDomDocument& document);
  void setPropertyValue(int row, const QString& value);
  void clear();

 private:
  QDomNode properties;
};
