/*
 * Checks how a version text is turned into a product, into major and minor numbers, and into a yes
 * or no for boot firmware. The functions are called directly, without a scanner.
 */
#include <gtest/gtest.h>

#include "device/ProductIdentification.h"

namespace {

// The number must be followed by its dot, so V860.1 is not taken for V86, and a small v does not
// match. A text with several candidates still gives one result: the product name wins in "QUORL
// Q4B V101.2".
TEST(ProductIdentification, PatternTable) {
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
    // Starts from 99 to show that a failed match also resets the type to 0.
    match.deviceType = 99;
    EXPECT_EQ(ORVA::MatchProductVersion(c.version, &match), c.type != 0) << c.version;
    EXPECT_EQ(match.deviceType, c.type) << c.version;
    EXPECT_EQ(match.productName, c.name) << c.version;
  }
}

TEST(ProductIdentification, VersionNumbers) {
  struct Case {
    const char* text;
    int32_t major, minor;
  } cases[] = {
      {"V130.62", 130, 62}, {"V130.ab", 130, 0}, {"V130", 130, 0}, {"", 0, 0}, {"x.5V9", 9, 5},
  };
  // V and the dot are looked up independently: in "x.5V9" the minor number 5 stands before the
  // major number 9.
  for (const auto& c : cases) {
    auto n = ORVA::ParseFirmwareVersionNumbers(c.text);
    EXPECT_EQ(n.major, c.major) << c.text;
    EXPECT_EQ(n.minor, c.minor) << c.text;
  }
  // Only the first 63 characters count.
  std::string longText(63, 'x');
  EXPECT_EQ(ORVA::ParseFirmwareVersionNumbers(longText + "V12.3").major, 0);
  // 60 characters plus "V12" make exactly 63, so the major number is read while ".3" is cut off
  // and the minor number stays 0.
  EXPECT_EQ(ORVA::ParseFirmwareVersionNumbers(std::string(60, 'x') + "V12.3").major, 12);
  EXPECT_EQ(ORVA::ParseFirmwareVersionNumbers(std::string(60, 'x') + "V12.3").minor, 0);
}

// The word may stand anywhere, in all capitals or all small letters; the mixed "Boot" does not
// count.
TEST(ProductIdentification, BootText) {
  EXPECT_TRUE(ORVA::IsBootVersionText("V130.1 BOOT"));
  EXPECT_TRUE(ORVA::IsBootVersionText("boot loader"));
  EXPECT_FALSE(ORVA::IsBootVersionText("Boot"));
}

}  // namespace
