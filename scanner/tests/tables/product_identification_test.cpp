/*
 * Checks how a scanner's version text is turned into a device type and product name, into major
 * and minor numbers, and into the decision whether boot firmware is answering. The matching tests
 * cover texts with several patterns and then each row alone. The parsing tests cover missing parts
 * and the length limit.
 */
#include <gtest/gtest.h>

#include "scanner/ProductIdentification.h"

namespace {

TEST(ProductIdentification, PatternTable) {
  // Where several patterns occur, table order decides, not position in the text: "V87.1 V117.2"
  // gives 17 because V117. comes before V87. in the table. The dot belongs to the pattern, so
  // V860.1 does not match V86., and the V must be a capital.
  struct Case {
    const char* version;
    int32_t type;
    const char* name;
  } cases[] = {
      {"V86.04", 1, "ORVA R7A"},         {"V860.1", 0, ""},         {"xx V101. and V87.", 7, "ORVA HALVIK A"},
      {"V87.1 V117.2", 17, "Moskel ID"}, {"V250.3", 27, "Orva R7"}, {"QUORL Q4B V101.2", 12, "QUORL Q4B"},
      {"QUORL Q4A", 6, "QUORL Q4A"},     {"V130.62", 22, "HALVIK"}, {"V131.1", 24, "HALVIK Module"},
      {"V300.0", 26, "HALVIK 3"},        {"v130.62", 0, ""},        {"", 0, ""},
  };
  for (const auto& c : cases) {
    ORVA::ProductMatch match;
    // A marker value: without a match the type must be reset to 0, not left as it was.
    match.deviceType = 99;
    EXPECT_EQ(ORVA::MatchProductVersion(c.version, &match), c.type != 0) << c.version;
    EXPECT_EQ(match.deviceType, c.type) << c.version;
    EXPECT_EQ(match.productName, c.name) << c.version;
  }
}

TEST(ProductIdentification, EveryRowOfTheTable) {
  struct Row {
    const char* pattern;
    int32_t type;
    const char* name;
  } rows[] = {
      {"V85.", 1, "ORVA R7A"},         {"V86.", 1, "ORVA R7A"},        {"V90.", 2, "ORVA R7B"},
      {"V91.", 2, "ORVA R7B"},         {"V95.", 3, "ORVA HALVIK"},     {"V96.", 3, "ORVA HALVIK"},
      {"V100.", 4, "ORVA HALVIK USB"}, {"V105.", 5, "ORVA R5A"},       {"QUORL Q4A", 6, "QUORL Q4A"},
      {"QUORL Q4B", 12, "QUORL Q4B"},  {"V101.", 7, "ORVA HALVIK A"},  {"V102.", 8, "ORVA HALVIK B"},
      {"V103.", 13, "ORVA HALVIK C"},  {"V115.", 14, "ORVA HALVIK D"}, {"V116.", 15, "ORVA MOSKEL"},
      {"V117.", 17, "Moskel ID"},      {"V87.", 16, "ORVA R7C"},       {"V118.", 18, "MOSKEL"},
      {"V88.", 19, "ORVA R7C"},        {"V89.", 20, "ORVA R7C"},       {"V130.", 22, "HALVIK"},
      {"V131.", 24, "HALVIK Module"},  {"V200.", 25, "HALVIK 2"},      {"V300.", 26, "HALVIK 3"},
      {"V250.", 27, "Orva R7"},
  };
  for (const auto& r : rows) {
    // The pattern alone, and inside a longer answer as a boot firmware gives it.
    for (const std::string& text : {std::string(r.pattern), "FW " + std::string(r.pattern) + "07 BOOT"}) {
      // Adds the text to a failure message, since the checks below do not name the row.
      SCOPED_TRACE(text);
      ORVA::ProductMatch match;
      EXPECT_TRUE(ORVA::MatchProductVersion(text, &match));
      EXPECT_EQ(r.type, match.deviceType);
      EXPECT_EQ(r.name, match.productName);
    }
  }
}

TEST(ProductIdentification, VersionNumbers) {
  // Major follows the V and minor follows the dot, each found on its own, so "x.5V9" gives 9 and
  // 5. A part that is missing or has no digits is 0.
  struct Case {
    const char* text;
    int32_t major, minor;
  } cases[] = {
      {"V130.62", 130, 62}, {"V130.ab", 130, 0}, {"V130", 130, 0}, {"", 0, 0}, {"x.5V9", 9, 5},
  };
  for (const auto& c : cases) {
    auto n = ORVA::ParseFirmwareVersionNumbers(c.text);
    EXPECT_EQ(n.major, c.major) << c.text;
    EXPECT_EQ(n.minor, c.minor) << c.text;
  }
  // Only the first 63 characters count.
  std::string longText(63, 'x');
  // The V is at index 63, just past the last character looked at.
  EXPECT_EQ(ORVA::ParseFirmwareVersionNumbers(longText + "V12.3").major, 0);
  // V, 1 and 2 fill indexes 60 to 62 and the dot falls outside, so the major number survives and
  // the minor one is 0.
  EXPECT_EQ(ORVA::ParseFirmwareVersionNumbers(std::string(60, 'x') + "V12.3").major, 12);
  EXPECT_EQ(ORVA::ParseFirmwareVersionNumbers(std::string(60, 'x') + "V12.3").minor, 0);
}

TEST(ProductIdentification, BootText) {
  // All capitals or all lower case counts, anywhere in the text; mixed case does not.
  EXPECT_TRUE(ORVA::IsBootVersionText("V130.1 BOOT"));
  EXPECT_TRUE(ORVA::IsBootVersionText("boot loader"));
  EXPECT_FALSE(ORVA::IsBootVersionText("Boot"));
}

}  // namespace
