// Typed property map.
#include <gtest/gtest.h>

#include <string>

#include "image/ImgProcMetaInfo.h"
#include "image/ImgProps.h"

namespace {

// Entries print in key order, not in the order they were set, each with a space before it. Text
// values show without their leading S, and a value whose letter is X prints nothing after its
// equals sign.
TEST(ImgProps, ToStringListsEntriesInKeyOrder) {
  ImgProps map;
  EXPECT_EQ("", ImgProps_ToString(map));
  EXPECT_TRUE(ImgProps_SetDouble(map, "Position", 1.5));
  EXPECT_TRUE(ImgProps_SetBool(map, "PlatenCleared", true));
  EXPECT_EQ(" PlatenCleared=true Position=1.5", ImgProps_ToString(map));
  ImgProps_SetInt(map, "RollWidth", -12);
  ImgProps_SetBool(map, "A", false);
  ImgProps_SetDouble(map, "Big", 1e20);
  map["SequenceFolder"] = "Sruns/1";
  map["Z"] = "Xodd";
  EXPECT_EQ(" A=false Big=1e+20 PlatenCleared=true Position=1.5 RollWidth=-12 SequenceFolder=runs/1 Z=",
            ImgProps_ToString(map));
}

TEST(ImgProps, ValuesAreTypeLetterAndBytes) {
  ImgProps map;
  ImgProps_SetInt(map, "HardwareImageNumber", -1);
  // The length 5 covers the letter and four bytes of the integer. All four are FF for -1, so this
  // line does not pin down the byte order.
  EXPECT_EQ(std::string("L\xFF\xFF\xFF\xFF", 5), map["HardwareImageNumber"]);
  int32_t i = 0;
  EXPECT_TRUE(ImgProps_GetInt(map, i, "HardwareImageNumber"));
  EXPECT_EQ(-1, i);
  ImgProps_SetDouble(map, "Position", 0.25);
  // Nine is the type letter plus the eight bytes of a double.
  EXPECT_EQ(9u, map["Position"].size());
  EXPECT_EQ('D', map["Position"][0]);
  double d = 0;
  EXPECT_TRUE(ImgProps_GetDouble(map, d, "Position"));
  EXPECT_EQ(0.25, d);
}

TEST(ImgProps, SettersReplaceAndGettersReadWhatIsThere) {
  ImgProps map;
  ImgProps_SetInt(map, "PlatenCleared", 5);
  ImgProps_SetBool(map, "PlatenCleared", true);
  bool b = false;
  EXPECT_TRUE(ImgProps_GetBool(map, b, "PlatenCleared"));
  EXPECT_TRUE(b);
  ImgProps_SetInt(map, "RollDistance", 3);
  // Starting from true shows that the getter really writes: a stored integer 3 reads back as
  // false.
  b = true;
  EXPECT_TRUE(ImgProps_GetBool(map, b, "RollDistance"));
  EXPECT_FALSE(b);
  // A short value of another type is not read past its end.
  int32_t i = 42;
  // True means that the key exists, not that the output was filled: the bool stored here is too
  // short for an integer, so 42 stays.
  EXPECT_TRUE(ImgProps_GetInt(map, i, "PlatenCleared"));
  EXPECT_EQ(42, i);
  double d = 7.0;
  EXPECT_TRUE(ImgProps_GetDouble(map, d, "RollDistance"));
  EXPECT_EQ(7.0, d);
}

// Each output starts with a value of its own, so a getter that wrote on a missing key would show.
TEST(ImgProps, AbsentAndCaseSensitiveKeysLeaveOutputs) {
  ImgProps map;
  ImgProps_SetDouble(map, "Position", 2.0);
  double d = 9.0;
  EXPECT_FALSE(ImgProps_GetDouble(map, d, "position"));
  EXPECT_EQ(9.0, d);
  std::string s = "kept";
  EXPECT_FALSE(ImgProps_GetString(map, s, "SequenceFolder"));
  EXPECT_EQ("kept", s);
  map["SequenceFolder"] = "S/data/seq";
  EXPECT_TRUE(ImgProps_GetString(map, s, "SequenceFolder"));
  EXPECT_EQ("/data/seq", s);
  int32_t i = 1;
  bool b = true;
  EXPECT_FALSE(ImgProps_GetInt(map, i, "RollWidth"));
  EXPECT_FALSE(ImgProps_GetBool(map, b, "RollWidth"));
  EXPECT_EQ(1, i);
  EXPECT_TRUE(b);
}

TEST(ImgProps, MetaInfoStartsEmpty) {
  ORVA::ImgProcMetaInfo meta;
  EXPECT_EQ(0.0, meta.elapsed);
  EXPECT_EQ(0.0, meta.frameRate);
  EXPECT_TRUE(meta.properties.empty());
}

}  // namespace
