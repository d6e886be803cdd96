/*
 * Checks which commands each beeper type sends for a loudness and a beep code, using a fake
 * scanner that records them. SetVolume and Enable only prepare the object's state; Beep turns that
 * state into commands, so the tests mark the command list just before the call they check.
 * Scripted failures and refused values show what is reported and what is kept.
 */
#include <gtest/gtest.h>

#include <memory>

#include "device/IBeeper.h"
#include "device_test/PartScanner.h"

namespace {

using device_test::PartScanner;
using Commands = std::vector<std::string>;

TEST(Beeper, CommandsPerTypeLoudnessAndCode) {
  // Type 2 sets bit 0x80 of the code (5 becomes 85) and is silent at 49 percent. Type 4 sends a
  // loudness word in steps: 1 and 24 percent give 20008, 25 gives 20010, 99 gives 20030 and only
  // 100 gives 2003f.
  struct Case {
    int32_t type;
    uint32_t percent;
    int32_t code;
    Commands expected;
  } cases[] = {
      {5, 60, 3, {"bvol 7f", "beep 03"}},
      {2, 100, 5, {"beep 85"}},
      {2, 49, 5, {}},
      {3, 0, 1, {}},
      {3, 80, 0x1a, {"beep ff02", "beep 1a"}},
      {4, 1, 2, {"beep 20008", "beep 02"}},
      {4, 24, 2, {"beep 20008", "beep 02"}},
      {4, 25, 2, {"beep 20010", "beep 02"}},
      {4, 99, 2, {"beep 20030", "beep 02"}},
      {4, 100, 2, {"beep 2003f", "beep 02"}},
      {1, 100, 7, {"beep 07"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " at " << c.percent << "%");
    PartScanner scanner("V200.1");
    std::unique_ptr<ORVA::IBeeper> beeper(ORVA::CreateBeeper(&scanner, c.type));
    ASSERT_TRUE(beeper);
    EXPECT_EQ(beeper->GetBeeperType(), c.type);
    // The result is not checked, because type 1 refuses a loudness and must still beep.
    beeper->SetVolume(c.percent);
    size_t from = scanner.Mark();
    EXPECT_EQ(beeper->Beep(c.code), 0);
    EXPECT_EQ(scanner.Sent(from), c.expected);
  }
}

TEST(Beeper, CreatedAtHalfLoudness) {
  PartScanner scanner("V200.1");
  std::unique_ptr<ORVA::IBeeper> beeper(ORVA::CreateBeeper(&scanner, 5));
  EXPECT_TRUE(scanner.Sent().empty());  // creating sends nothing
  size_t from = scanner.Mark();
  beeper->Beep(1);
  // The same "bvol 7f" as at 60 percent in the table above.
  EXPECT_EQ(scanner.Sent(from), (Commands{"bvol 7f", "beep 01"}));
}

TEST(Beeper, RefusedLoudnessKeepsThePreviousOne) {
  PartScanner scanner("V200.1");
  std::unique_ptr<ORVA::IBeeper> beeper(ORVA::CreateBeeper(&scanner, 4));
  ASSERT_EQ(beeper->SetVolume(75), 0);
  EXPECT_EQ(beeper->SetVolume(101), ORVA::ERR_INVALID_PARAM_VALUE);
  size_t from = scanner.Mark();
  beeper->Beep(4);
  // 20030 is the word for 75 percent, so the refused 101 changed nothing.
  EXPECT_EQ(scanner.Sent(from), (Commands{"beep 20030", "beep 04"}));

  std::unique_ptr<ORVA::IBeeper> plain(ORVA::CreateBeeper(&scanner, 1));
  EXPECT_EQ(plain->SetVolume(100), ORVA::ERR_NO_HARDWARE_SUPPORT);
}

TEST(Beeper, DisabledSendsNothingUntilEnabledAgain) {
  PartScanner scanner("V200.1");
  std::unique_ptr<ORVA::IBeeper> beeper(ORVA::CreateBeeper(&scanner, 2));
  beeper->SetVolume(100);
  beeper->Enable(false);
  size_t from = scanner.Mark();
  EXPECT_EQ(beeper->Beep(1), 0);
  EXPECT_TRUE(scanner.Sent(from).empty());
  beeper->Enable(true);
  EXPECT_EQ(beeper->Beep(1), 0);
  // Still counted from the mark before the disabled beep. Code 81 shows that the loudness of 100
  // outlived the pause.
  EXPECT_EQ(scanner.Sent(from), (Commands{"beep 81"}));
}

TEST(Beeper, TransportFailureOfTheBeepIsTheResult) {
  PartScanner scanner("V200.1");
  scanner.script["beep 03"] = {-1, 0, ""};
  scanner.script["bvol 7f"] = {-1, 0, ""};
  std::unique_ptr<ORVA::IBeeper> beeper(ORVA::CreateBeeper(&scanner, 5));
  EXPECT_EQ(beeper->Beep(3), ORVA::ERR_DEVICE_IO);
  EXPECT_EQ(beeper->Beep(4), 0);  // a failed loudness command does not count
}

TEST(Beeper, OnlyKnownTypesGetABeeper) {
  for (int32_t type : {0, 6, -1, 100}) EXPECT_EQ(ORVA::CreateBeeper(nullptr, type), nullptr) << type;
}

}  // namespace
