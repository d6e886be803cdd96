#pragma once
// Cases both editions run against the fake library.
#include <string>
#include <vector>

#include "orvanta/OrvantaFake.h"

namespace pad_test {

// A device record table case: what the library holds, and the rows both editions show.
struct Row {
  std::string type, serial, iface;
  int index;
};
struct RecordCase {
  const char* name;
  std::vector<ORVA_DeviceRecord> devices;
  std::vector<int> failing;
  std::vector<Row> rows;
};
std::vector<RecordCase> RecordCases();

// A pad dialog case: the choice, accept or cancel, the library's result -> the call and the status.
struct PadCase {
  const char* name;
  bool removed;
  bool accept;
  int libraryResult;
  std::vector<orvanta_fake::PadCall> calls;
  const char* status;
};
std::vector<PadCase> PadCases();

// The rows shown against the rows wanted.
void ExpectRows(const std::vector<Row>& want, const std::vector<Row>& got);

// What the library holds once the list changed under an open pad dialog (an empty list of
// records keeps the records and only makes some unreadable).
struct ChangedCase {
  const char* name;
  std::vector<ORVA_DeviceRecord> now;
  std::vector<int> failing;
};
std::vector<ChangedCase> ChangedListCases();

// Three scanners whose second record cannot be read: the second row is device index 2.
void ThreeDevicesSecondUnreadable();

}  // namespace pad_test
