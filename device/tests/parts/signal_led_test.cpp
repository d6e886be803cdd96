/*
 * Checks which LED bits each LED type accepts and which commands reach the scanner. Each test
 * builds a PartScanner, then where needed a display, then the LED object that borrows them, so the
 * LED object is destroyed while the others still exist. Command checks take a Mark() and compare
 * Sent() from there with literal strings, which keeps the set-up traffic out. Types 3 and 4 draw
 * symbols on the display; types 1 and 2 work without one.
 */
#include <gtest/gtest.h>

#include <memory>

#include "device/IDisplay.h"
#include "device/ISignalLED.h"
#include "device_test/PartScanner.h"

namespace {

using device_test::PartScanner;
using Commands = std::vector<std::string>;

TEST(SignalLED, CreationByTypeWithMaskAndDefaultState) {
  struct Case {
    int32_t type;
    bool made;
    uint32_t available;
    const char* reset;
  } cases[] = {{0, false, 0, nullptr},   {1, true, 0xFFF, "sl 3"}, {2, true, 0xFFFFFFFF, "sl 0"},
               {3, true, 0x3F3, "sl 3"}, {4, true, 0xFFF, "sl 3"}, {5, false, 0, nullptr},
               {6, false, 0, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    PartScanner scanner("V200.1");
    std::unique_ptr<ORVA::IDisplay> display(ORVA::CreateDisplayTFT(&scanner, 2, 64));
    std::unique_ptr<ORVA::ISignalLED> led(ORVA::CreateSignalLED(&scanner, c.type, display.get()));
    ASSERT_EQ(static_cast<bool>(led), c.made);
    if (!led) continue;
    uint32_t available = 0;
    EXPECT_EQ(led->GetAvailableLEDs(&available), 0);
    EXPECT_EQ(available, c.available);
    EXPECT_EQ(led->GetType(), c.type);
    size_t from = scanner.Mark();
    // The display has not been switched on in this test, and the expected traffic is the single sl
    // command for types 3 and 4 too.
    EXPECT_EQ(led->Reset(), 0);
    EXPECT_EQ(scanner.Sent(from), Commands{c.reset});
    from = scanner.Mark();
    led.reset();  // the destructor shows the idle state again
    EXPECT_EQ(scanner.Sent(from), Commands{c.reset});
  }
}

TEST(SignalLED, EmulationDrawsTheSymbolsThenSwitchesTheHousingBits) {
  PartScanner scanner("V200.1");
  std::unique_ptr<ORVA::IDisplay> display(ORVA::CreateDisplayTFT(&scanner, 1, 64));
  ASSERT_EQ(display->SwitchOn(), 0);
  std::unique_ptr<ORVA::ISignalLED> led(ORVA::CreateSignalLED(&scanner, 3, display.get()));
  size_t from = scanner.Mark();
  // Type 3 keeps 0xFFFF & 0x3F3 = 0x3F3; the two lowest bits of that give the closing "sl 3".
  ASSERT_EQ(led->SetLEDs(0xFFFF), 0);
  uint32_t state = 0;
  // This read adds nothing to the command list expected below: type 3 answers from its own state,
  // without asking the scanner.
  EXPECT_EQ(led->GetLEDs(&state), 0);
  EXPECT_EQ(state, 0x3F3u);
  // Frame A and B: group A value 1 (0x7F3), group B value 3 (0x7FA); display type 1 has no group C.
  EXPECT_EQ(scanner.Sent(from),
            (Commands{"tft 00000238 00000000", "tft 0007f330 00000000", "tft 0007fa30 00000000",
                      "tft 00000338 00000000", "tft 0007f330 00000000", "tft 0007fa30 00000000",
                      "tft 00000239 00000000", "sl 3"}));
}

TEST(SignalLED, EmulationGroupValuesPerBit) {
  struct Case {
    uint32_t mask;
    const char* groupB_A;
    const char* groupC_A;
    const char* close;
  } cases[] = {
      {0x40, "tft 0007f930 00000000", "tft 0007d030 00000000", "tft 000d0239 00000000"},  // bit 6: B = 2
      {0x50, "tft 0007fa30 00000000", "tft 0007d030 00000000", "tft 000d0239 00000000"},  // bit 4 wins over 6
      {0x404, "tft 0007f830 00000000", "tft 0007d330 00000000",
       "tft 000d0239 00000000"},  // bit 2 wins over 10
      {0xC0C, "tft 0007f830 00000000", "tft 0007d330 00000000",
       "tft 00000239 00000000"},  // both frames alike
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    PartScanner scanner("V200.1");
    std::unique_ptr<ORVA::IDisplay> display(ORVA::CreateDisplayTFT(&scanner, 2, 64));
    display->SwitchOn();
    std::unique_ptr<ORVA::ISignalLED> led(ORVA::CreateSignalLED(&scanner, 4, display.get()));
    size_t from = scanner.Mark();
    ASSERT_EQ(led->SetLEDs(c.mask), 0);
    Commands sent = scanner.Sent(from);
    // Display type 2 gets four commands a frame (opening, then groups A, B and C), so two frames
    // fill indexes 0 to 7, the closing command is 8 and sl is 9. Asserting the size first keeps
    // the indexes below within the vector.
    ASSERT_EQ(sent.size(), 10u);
    EXPECT_EQ(sent[2], c.groupB_A);
    EXPECT_EQ(sent[3], c.groupC_A);
    EXPECT_EQ(sent[8], c.close);
  }
}

TEST(SignalLED, SwitchOnThenOffReturnsToThePreviousState) {
  PartScanner scanner("V200.1");
  std::unique_ptr<ORVA::IDisplay> display(ORVA::CreateDisplayTFT(&scanner, 2, 64));
  std::unique_ptr<ORVA::ISignalLED> led(ORVA::CreateSignalLED(&scanner, 4, display.get()));
  led->Reset();
  uint32_t before = 0, after = 0;
  led->GetLEDs(&before);
  EXPECT_EQ(led->SwitchOn(0x10), 0);
  led->GetLEDs(&after);
  // This and the last check hold together because Reset leaves bit 4 clear; had before contained
  // it, SwitchOff would remove it and after would differ.
  EXPECT_EQ(after, before | 0x10);
  EXPECT_EQ(led->SwitchOff(0x10), 0);
  led->GetLEDs(&after);
  EXPECT_EQ(after, before);
}

TEST(SignalLED, ReadingTheHousingLEDsKeepsTheAvailableBits) {
  struct Case {
    int32_t type;
    const char* answer;
    uint32_t leds;
  } cases[] = {{2, "5", 5}, {1, "1FFFF", 0xFFF}};
  for (const auto& c : cases) {
    PartScanner scanner("V200.1");
    // The answer is read as hexadecimal and cut to the bits of the type: 1FFFF & 0xFFF = 0xFFF for
    // type 1, while type 2 lets 5 through unchanged.
    scanner.script["sl"] = {0, 0, c.answer};
    std::unique_ptr<ORVA::ISignalLED> led(ORVA::CreateSignalLED(&scanner, c.type, nullptr));
    uint32_t leds = 0;
    EXPECT_EQ(led->GetLEDs(&leds), 0);
    EXPECT_EQ(leds, c.leds) << c.answer;
  }
}

TEST(SignalLED, FailuresKeepTheRequestedStateOrTheOldOne) {
  PartScanner scanner("V200.1");
  std::unique_ptr<ORVA::ISignalLED> led(ORVA::CreateSignalLED(&scanner, 2, nullptr));
  scanner.script["sl 6"] = {-1, 0, ""};
  EXPECT_EQ(led->SetLEDs(6), ORVA::ERR_DEVICE_IO);
  scanner.script["sl"] = {-1, 0, ""};
  // Starts at 0, so the 6 expected below shows that GetLEDs fills its output even when it returns
  // an error.
  uint32_t leds = 0;
  EXPECT_EQ(led->GetLEDs(&leds), ORVA::ERR_DEVICE_IO);
  EXPECT_EQ(leds, 6u);  // requested before the failed send; the failed read changes nothing
}

TEST(SignalLED, EmulationWithoutDisplayRefuses) {
  PartScanner scanner("V200.1");
  std::unique_ptr<ORVA::ISignalLED> led(ORVA::CreateSignalLED(&scanner, 3, nullptr));
  uint32_t leds = 0;
  // Creation succeeds without a display, but setting and reading are refused; ResetState still
  // returns 0.
  EXPECT_EQ(led->SetLEDs(1), ORVA::ERR_DEVICE_INVALID_STATE);
  EXPECT_EQ(led->GetLEDs(&leds), ORVA::ERR_DEVICE_INVALID_STATE);
  EXPECT_EQ(led->ResetState(), 0);
}

}  // namespace
