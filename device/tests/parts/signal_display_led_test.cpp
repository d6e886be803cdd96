/*
 * Checks the LED panel object, whose setters change a shared pair of LED words that a worker
 * thread sends as one "sx" command. Sending happens some time after the setter returns, so the
 * tests wait for a command to appear before they go on. The object also remembers what was sent,
 * which decides whether a further command is needed, even at destruction.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "device/ISignalDisplayLED.h"
#include "device_test/PartScanner.h"

namespace {

using device_test::PartScanner;

// Works on one local list, so both iterators belong to the same container while the worker may go
// on sending.
size_t count(PartScanner& s, const std::string& command) {
  auto sent = s.Sent();
  return static_cast<size_t>(std::count(sent.begin(), sent.end(), command));
}

// Waits (generously) until the worker has sent the command.
bool sentEventually(PartScanner& s, const std::string& command) {
  // Gives up after 3000 waits of 5 ms, about 15 seconds, and returns as soon as the command is
  // seen.
  for (int i = 0; i < 3000 && count(s, command) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return count(s, command) > 0;
}

TEST(SignalDisplayLED, SettersChangeOnlyTheirBits) {
  PartScanner scanner("V200.1");
  std::unique_ptr<ORVA::ISignalDisplayLED> panel(ORVA::CreateSignalDisplayLED(&scanner, 5));
  ASSERT_TRUE(panel);
  panel->Set_FingerLEDs(0x12345678, 0xFFFFFFAB);
  panel->Set_QualityLEDs(0xFFFFFFFF);
  panel->Set_RollLEDs(0xFFFFFFFF);
  uint32_t leds1 = 0, leds2 = 0, quality = 0, roll = 0;
  panel->Get_FingerLEDs(&leds1, &leds2);
  panel->Get_QualityLEDs(&quality);
  panel->Get_RollLEDs(&roll);
  EXPECT_EQ(leds1, 0x12345678u);
  EXPECT_EQ(leds2, 0xABu);
  EXPECT_EQ(quality, 0xFFFF00u);
  EXPECT_EQ(roll, 0x1F000000u);
  // The second word joins the finger, quality and roll bits: 0xAB | 0xFFFF00 | 0x1F000000. States
  // in between may be sent too, so only the final one is awaited.
  EXPECT_TRUE(sentEventually(scanner, "sx 12345678 1fffffab"));
  panel.reset();
  EXPECT_EQ(scanner.Sent().back(), "sx 0 0");  // the panel goes dark when the object goes
  for (int32_t type : {0, 1, 3, 4, 6}) EXPECT_EQ(ORVA::CreateSignalDisplayLED(&scanner, type), nullptr);
}

TEST(SignalDisplayLED, AnUnchangedValueIsNotSentAgain) {
  PartScanner scanner("V200.1");
  std::unique_ptr<ORVA::ISignalDisplayLED> panel(ORVA::CreateSignalDisplayLED(&scanner, 5));
  panel->Set_RollLEDs(0x01000000);
  // Without this wait the worker might see only the later state, and this command would never be
  // sent.
  ASSERT_TRUE(sentEventually(scanner, "sx 0 1000000"));
  panel->Set_RollLEDs(0x01000000);
  panel->Set_QualityLEDs(0x100);
  ASSERT_TRUE(sentEventually(scanner, "sx 0 1000100"));
  EXPECT_EQ(count(scanner, "sx 0 1000000"), 1u);
  EXPECT_EQ(panel->Clear_LEDs(), 0);
  ASSERT_TRUE(sentEventually(scanner, "sx 0 0"));
  size_t from = scanner.Mark();
  EXPECT_EQ(panel->Clear_LEDs(), 0);  // all dark already: nothing to do
  panel.reset();
  // The dark state was already sent, so destruction has no "sx 0 0" to add.
  EXPECT_TRUE(scanner.Sent(from).empty());
}

TEST(SignalDisplayLED, FailedSendsAreRetriedWithTheNextChange) {
  PartScanner scanner("V200.1");
  scanner.script["sx 5 0"] = {-1, 0, ""};
  std::unique_ptr<ORVA::ISignalDisplayLED> panel(ORVA::CreateSignalDisplayLED(&scanner, 5));
  panel->Set_FingerLEDs(5, 0);
  ASSERT_TRUE(sentEventually(scanner, "sx 5 0"));
  // A changed value wakes the sending again after the failed "sx 5 0".
  panel->Set_FingerLEDs(5, 1);
  EXPECT_TRUE(sentEventually(scanner, "sx 5 1"));
}

}  // namespace
