/*
 * Checks the parts of the program that need no device: the refusal of short command lines and the
 * form of the lock name.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "standby/Standby.h"

namespace {

TEST(Standby, TooFewArgumentsExitWithOne) {
  // With argc 1 the path is still in argv but not counted, so Run must go by argc alone.
  for (int argc : {1, 2}) {
    const char* argv[] = {"HalvikStandby",
                          "\\\\?\\usb#vid_7a2e&pid_0103#x#{a5dcbf10-6530-11d2-901f-00c04fb951ed}"};
    std::ostringstream out, err;
    EXPECT_EQ(standby::Run(argc, argv, out, err), 1);
    EXPECT_EQ(err.str(), "HalvikStandby is an internal program, exiting.\n");
    EXPECT_EQ(out.str(), "");
  }
}

TEST(Standby, LockNameCarriesTheProgramGuid) {
  std::string name = standby::kInstanceLockName;
  ASSERT_EQ(name.size(), std::string("HalvikStandby_{").size() + 36 + 1);
  EXPECT_EQ(name.rfind("HalvikStandby_{", 0), 0u);
  EXPECT_EQ(name.back(), '}');
  for (size_t i = 15; i < 15 + 36; ++i) {
    char c = name[i];
    // i starts at 15, the length of "HalvikStandby_{". The dashes sit at 8, 13, 18 and 23 of the
    // GUID's 36 characters; the rest must be digits or capital A to F.
    bool dash = i - 15 == 8 || i - 15 == 13 || i - 15 == 18 || i - 15 == 23;
    EXPECT_TRUE(dash ? c == '-' : (std::isdigit(c) || (c >= 'A' && c <= 'F'))) << i;
  }
}

}  // namespace
