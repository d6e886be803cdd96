/*
 * Reads the library's device records into rows of strings and stores pad changes, for both dialog
 * programs. The library addresses scanners by index, and an index can come to mean another
 * scanner, so ReplacePadIfShown reads the record again before it writes.
 */
#include "pad_tool/DeviceRows.h"

#include <cstring>

#include "orvanta/Orvanta.h"

namespace pad_tool {
namespace {

// A field that fills its 128 bytes has no terminator.
std::string fieldText(const char* field) {
  const void* end = std::memchr(field, 0, ORVA_DEVICE_RECORD_FIELD);
  size_t length = end ? static_cast<size_t>(static_cast<const char*>(end) - field)
                      : static_cast<size_t>(ORVA_DEVICE_RECORD_FIELD);
  return std::string(field, length);
}

}  // namespace

bool ReadDeviceRow(int index, DeviceRow* row) {
  ORVA_DeviceRecord record;
  std::memset(&record, 0, sizeof record);
  // On failure the caller's row is left untouched.
  if (ORVA_Main_GetDeviceInfo(index, &record) < 0) return false;
  row->index = index;
  row->serialNumber = fieldText(record.serialNumber);
  row->deviceType = fieldText(record.deviceType);
  row->interfaceType = fieldText(record.interfaceType);
  return true;
}

std::vector<DeviceRow> ReadDeviceRows(int count) {
  std::vector<DeviceRow> rows;
  for (int index = 0; index < count; ++index) {
    DeviceRow row;
    // Unreadable devices are skipped, so callers must use row.index and not the position. A count
    // of zero or less gives no rows.
    if (ReadDeviceRow(index, &row)) rows.push_back(row);
  }
  return rows;
}

int ReplacePadIfShown(int index, const std::function<bool(const std::string& serial)>& isShown,
                      bool padFitted) {
  DeviceRow now;
  // The caller's test decides on the serial number just read; an unreadable record or another
  // scanner ends here, before the library's pad call.
  if (!ReadDeviceRow(index, &now) || !isShown(now.serialNumber)) return kPadNotStored;
  // Both editions always pass 1 as the second argument.
  return ORVA_Main_ReplacePad(index, 1, padFitted ? 1 : 0);
}

}  // namespace pad_tool
