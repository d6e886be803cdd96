// The firmware key and the displayed version from a scanner's version, product and revision.
#include <climits>

#include <gtest/gtest.h>

#include "firmware_updater/FirmwareKey.h"

namespace {

struct KeyCase {
  const char *version, *product, *revision;
  int32_t key;
  const char* display;
};

TEST(FirmwareKey, KeyAndDisplayFromVersionProductAndRevision) {
  const KeyCase cases[] = {
      {"V12.05", "HALVIK", "3", 15, "12.5"},
      {"V12.05", "HALVIK", "0", 12, "12.5 (rev. 0)"},
      {"V130.62", "HALVIK", "C", 130, "130.62 (rev. 0)"},  // a letter reads as 0
      {"V12.05", "HALVIK", "-2", 12, "12.5"},              // a negative revision is ignored
      {"V12.05", "HALVIK", " +2x", 14, "12.5"},
      {"V130.62", "HALVIK 2", "2", 130, "130.62"},  // only the product "HALVIK" adds its revision
      {"V130.62", "halvik", "2", 130, "130.62"},
      {"ORVA V87.84 BOOT", "ORVA R7C", "", 0, "0.84"},  // the first "V" is the one of "ORVA"
      {"QUORL Q4A", "QUORL Q4A", "", 0, "0.0"},         // no "V", no ".": nothing outside the text is read
      {"V12", "HALVIK", "1", 13, "12.0"},
      {"V-3.-4", "", "", -3, "-3.-4"},
      {"V99999999999.1", "HALVIK", "5", INT32_MAX, "2147483647.1"},
      {"V2147483647.1", "HALVIK", "1", INT32_MAX, "2147483647.1"},
      {"V.5", "", "", 0, "0.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " / " + c.product + " / " + c.revision);
    EXPECT_EQ(c.key, FirmwareKey(c.version, c.product, c.revision));
    EXPECT_EQ(c.display, DisplayedFirmwareVersion(c.version, c.product, c.revision));
  }
}

}  // namespace
