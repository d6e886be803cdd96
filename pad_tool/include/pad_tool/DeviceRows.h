#pragma once
// What both editions read through the Orvanta library: the device records as rows, and the pad
// call guarded against a list that changed under an open dialog.
#include <functional>
#include <string>
#include <vector>

namespace pad_tool {

struct DeviceRow {
  int index = -1;  // the library's device index the row was read from
  std::string serialNumber, deviceType, interfaceType;
};

// The record of one index; false when the library cannot read it.
bool ReadDeviceRow(int index, DeviceRow* row);
// The readable records of indices 0 to count - 1, in order.
std::vector<DeviceRow> ReadDeviceRows(int count);

// The library's pad call for the device at index, made only while that index still holds the
// device shown (isShown gets the serial number read again); otherwise nothing is stored and the
// result is negative.
int ReplacePadIfShown(int index, const std::function<bool(const std::string& serial)>& isShown,
                      bool padFitted);

constexpr int kPadNotStored = -1;

}  // namespace pad_tool
