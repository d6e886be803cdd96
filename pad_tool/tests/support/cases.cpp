/*
 * Supplies the tables of fake library contents and expected results, so that tests of different
 * dialogs check the same behaviour. A test loads a case's records and failing indices into the
 * fake library, works its dialog, and compares the rows, calls or status with the case.
 * ThreeDevicesSecondUnreadable is the starting state that the pad and changed-list cases assume:
 * their calls name device index 2, which is the second row shown.
 */
#include "cases.h"

#include <gtest/gtest.h>

namespace pad_test {

// MakeRecord takes serial, type, interface, while a Row starts with the type. Unreadable records
// give no row, but the others keep their library index, so row 1 of the first case carries 2. The
// Latin-1 byte E9 must come out as UTF-8 C3 A9; its literal is split because the escape would
// otherwise swallow the digit 1.
std::vector<RecordCase> RecordCases() {
  using orvanta_fake::MakeRecord;
  const std::string full(128, 'S'), fullType(128, 'T'), fullIface(128, 'I');
  return {
      {"second unreadable",
       {MakeRecord("SN0", "HALVIK 2", "USB"), MakeRecord("SN1", "MOSKEL", "USB"),
        MakeRecord("SN2", "QUORL", "IEEE 1394")},
       {1},
       {{"HALVIK 2", "SN0", "USB", 0}, {"QUORL", "SN2", "IEEE 1394", 2}}},
      {"fields without terminator",
       {MakeRecord(full, fullType, fullIface)},
       {},
       {{fullType, full, fullIface, 0}}},
      {"Latin-1 text",
       {MakeRecord("N\xE9"
                   "1",
                   "Gr\xFC"
                   "n",
                   "USB")},
       {},
       {{"Gr\xC3\xBCn",
         "N\xC3\xA9"
         "1",
         "USB", 0}}},
      {"none readable", {MakeRecord("A", "B", "C"), MakeRecord("D", "E", "F")}, {0, 1}, {}},
      {"first unreadable", {MakeRecord("A", "B", "C"), MakeRecord("D", "E", "F")}, {0}, {{"E", "D", "F", 1}}},
  };
}

// Only negative results count as failure: 603 is a warning and still gives the OK status. The last
// figure of a call is 1 for replaced and 0 for removed.
std::vector<PadCase> PadCases() {
  const char* ok = "OK: Successfully stored silicone pad information!";
  const char* error = "ERROR: Cannot store silicone pad information!";
  const char* cancelled = "Silicone pad dialog cancelled.";
  return {
      {"replaced", false, true, 0, {{2, 1, 1}}, ok},
      {"removed", true, true, 0, {{2, 1, 0}}, ok},
      {"replaced, library fails", false, true, -600, {{2, 1, 1}}, error},
      {"removed, library fails", true, true, -1, {{2, 1, 0}}, error},
      {"replaced, library warns", false, true, 603, {{2, 1, 1}}, ok},
      {"cancelled", false, false, 0, {}, cancelled},
      {"removed, cancelled", true, false, -1, {}, cancelled},
  };
}

void ExpectRows(const std::vector<Row>& want, const std::vector<Row>& got) {
  // Ends this function when the sizes differ, so the loop cannot index past the end of got.
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_EQ(want[i].type, got[i].type);
    EXPECT_EQ(want[i].serial, got[i].serial);
    EXPECT_EQ(want[i].iface, got[i].iface);
    EXPECT_EQ(want[i].index, got[i].index);
  }
}

std::vector<ChangedCase> ChangedListCases() {
  using orvanta_fake::MakeRecord;
  return {
      {"another scanner at the index",
       {MakeRecord("SN0", "HALVIK 2", "USB"), MakeRecord("SN1", "MOSKEL", "USB"),
        MakeRecord("SN9", "HALVIK 3", "USB")},
       {}},
      {"the index gone", {MakeRecord("SN0", "HALVIK 2", "USB")}, {}},
      {"the record unreadable", {}, {2}},
  };
}

void ThreeDevicesSecondUnreadable() {
  using orvanta_fake::MakeRecord;
  orvanta_fake::SetDevices({MakeRecord("SN0", "HALVIK 2", "USB"), MakeRecord("SN1", "MOSKEL", "USB"),
                            MakeRecord("SN2", "HALVIK 3", "USB")});
  orvanta_fake::SetFailingIndices({1});
}

}  // namespace pad_test
