/*
 * Shows two lists from parsed XML as Qt tables: one row per device, or one row per property.
 * setDocument() picks the list node out of the document, and cells are looked up in that node on
 * demand rather than copied into the model. QDom nodes are shared references, so a value set
 * through setPropertyValue() also changes the document that was passed in.
 */
#include "api_test_app/DomModels.h"

#include <QtCore/QRegularExpression>

QString JoinLines(const QString& text) {
  // Line breaks are removed, not replaced by a space: "AB\r\nCD" becomes "ABCD". The expression is
  // static so that it is compiled once and not for each cell.
  static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
  return text.split(breaks).join(QString());
}

namespace {

QDomNode childOf(const QDomDocument& document, const char* outer, const char* inner) {
  QDomNode root = document.namedItem(QLatin1String(outer));
  // A missing outer or inner element gives a null node, which has no children, so the table is
  // then empty.
  return root.isNull() ? QDomNode() : root.namedItem(QLatin1String(inner));
}

// The position in this array is the column number. It must stay in step with headerData, the
// column count of 4 and the range check in data().
const char* const kDeviceElements[] = {"DeviceId", "ModelName", "SerNum", "Interface"};

}  // namespace

int DevicesInfoDomModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : list_.childNodes().count();
}

int DevicesInfoDomModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 4;
}

QVariant DevicesInfoDomModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole || index.column() < 0 || index.column() > 3)
    return QVariant();
  QDomNode device = list_.childNodes().item(index.row());
  // A device without this element yields a null node, whose value is an empty string, so the cell
  // stays blank.
  QDomNode element = device.namedItem(QLatin1String(kDeviceElements[index.column()]));
  return JoinLines(element.firstChild().nodeValue());
}

QVariant DevicesInfoDomModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
  switch (section) {
    case 0:
      return tr("Device Id");
    case 1:
      return tr("Model name");
    case 2:
      return tr("Serial Number");
    case 3:
      return tr("Interface");
    default:
      return QVariant();
  }
}

Qt::ItemFlags DevicesInfoDomModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

void DevicesInfoDomModel::setDocument(const QDomDocument& document) {
  // The node is swapped inside the reset because the row count can change with it, and indexes
  // into the old list become invalid.
  beginResetModel();
  list_ = childOf(document, "Kelvra", "DeviceIdentifierList");
  endResetModel();
}

void DevicesInfoDomModel::clear() {
  beginResetModel();
  list_.clear();
  endResetModel();
}

int DevicePropertiesDomModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : properties.childNodes().count();
}

int DevicePropertiesDomModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 2;
}

QVariant DevicePropertiesDomModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return QVariant();
  QDomNode node = properties.childNodes().item(index.row());
  if (index.column() == 0) return node.nodeName();
  if (index.column() == 1) return JoinLines(node.firstChild().nodeValue());
  return QVariant();
}

bool DevicePropertiesDomModel::setData(const QModelIndex& index, const QVariant& value, int) {
  QDomNode node = properties.childNodes().item(index.row());
  node.firstChild().setNodeValue(value.toString());
  emit dataChanged(index, index, {});
  return true;
}

QVariant DevicePropertiesDomModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
  if (section == 0) return tr("Property");
  if (section == 1) return tr("Value");
  return QVariant();
}

// Without the editable flag views open no editor; values are changed through setPropertyValue().
Qt::ItemFlags DevicePropertiesDomModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

void DevicePropertiesDomModel::setDocument(const QDomDocument& document) {
  beginResetModel();
  properties = childOf(document, "Kelvra", "DeviceProperties");
  endResetModel();
}

void DevicePropertiesDomModel::setPropertyValue(int row, const QString& value) {
  // Going through setData() emits dataChanged, so views repaint the cell.
  setData(index(row, 1), value, Qt::DisplayRole);
}

void DevicePropertiesDomModel::clear() {
  beginResetModel();
  properties.clear();
  endResetModel();
}
