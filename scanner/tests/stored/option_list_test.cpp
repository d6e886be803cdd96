/*
 * Covers DeviceOptionList, an ordered list of type and value pairs: which pairs Set accepts, how
 * Set and Remove change the list, and how Read and Write convert it to and from its stored bytes.
 */
#include <gtest/gtest.h>

#include "foundation/ByteArrayArchive.h"
#include "scanner/DeviceOptionList.h"

namespace {

using ORVA::DeviceOptionList;

TEST(DeviceOptionList, Validity) {
  // Types 7 and 8 are tried on both sides of their upper limit: 4 passes and 5 fails for type 7, 3
  // passes and 4 fails for type 8.
  struct Case {
    uint8_t type, value;
    int32_t result;
  } cases[] = {{7, 4, 0},  {7, 5, -1},  {8, 3, 0},  {8, 4, -1}, {1, 3, -1}, {0, 1, -1},
               {11, 2, 0}, {12, 1, -1}, {3, 1, -1}, {2, 0, -1}, {9, 2, 0},  {6, 1, 0}};
  for (const auto& c : cases) {
    DeviceOptionList list;
    EXPECT_EQ(list.Set(c.type, c.value), c.result) << int(c.type) << "," << int(c.value);
  }
}

TEST(DeviceOptionList, SetReplacesInPlaceAndRemove) {
  DeviceOptionList list;
  list.Set(2, 1);
  list.Set(11, 2);
  list.Set(2, 2);
  ASSERT_EQ(list.Pairs().size(), 2u);
  EXPECT_EQ(list.Pairs()[0], std::make_pair(uint8_t(2), uint8_t(2)));
  EXPECT_EQ(list.Remove(4), -1);
  EXPECT_EQ(list.Pairs().size(), 2u);
  EXPECT_EQ(list.Remove(2), 0);
  uint8_t v = 0;
  EXPECT_EQ(list.Find(2, &v), -1);
  EXPECT_EQ(list.Find(11, &v), 0);
  EXPECT_EQ(v, 2);
}

TEST(DeviceOptionList, StoredFormSkipsInvalidPairs) {
  ByteArrayArchive archive;
  // A two-byte count, high byte first, then the pairs 2/1, 40/1 and 2/2. Type 40 is dropped, but
  // the repeated type 2 stays, unlike with Set, and Find returns the first.
  archive.GetData() = {0, 3, 2, 1, 40, 1, 2, 2};
  DeviceOptionList list;
  ASSERT_EQ(list.Read(archive), 0);
  ASSERT_EQ(list.Pairs().size(), 2u);
  uint8_t v = 0;
  EXPECT_EQ(list.Find(2, &v), 0);
  EXPECT_EQ(v, 1);
  ByteArrayArchive out;
  ASSERT_EQ(list.Write(out), 0);
  EXPECT_EQ(out.GetData(), (std::vector<uint8_t>{0, 2, 2, 1, 2, 2}));

  DeviceOptionList empty;
  ByteArrayArchive two;
  ASSERT_EQ(empty.Write(two), 0);
  EXPECT_EQ(two.GetData(), (std::vector<uint8_t>{0, 0}));
}

TEST(DeviceOptionList, ShortBlockKeepsWhatWasRead) {
  ByteArrayArchive archive;
  // The count promises three pairs, but the data ends after type 11, so only 2/1 is complete.
  archive.GetData() = {0, 3, 2, 1, 11};
  DeviceOptionList list;
  EXPECT_LT(list.Read(archive), 0);
  EXPECT_EQ(list.Pairs().size(), 1u);
}

}  // namespace
