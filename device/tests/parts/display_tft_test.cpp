/*
 * Compares the instruction words that the TFT display object sends with exact lists. Drawing a
 * symbol sends a bracketed list of instructions, while the predefined screens first ask "tft 80"
 * whether the display is busy, then select a screen and fill its field groups. The object
 * remembers whether it is switched on and which screen is current, and this decides whether a
 * switch-on or a select is sent and whether fields may keep their values. The tests therefore
 * start from a fresh display or set up that state first.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "device/IDisplay.h"
#include "device_test/PartScanner.h"

namespace {

using device_test::PartScanner;
using Commands = std::vector<std::string>;

// Both words are padded to eight hex digits. Short commands such as "tft 80" have another form and
// are spelled out in the lists.
std::string tft(uint32_t low, uint32_t high = 0) {
  char text[40];
  std::snprintf(text, sizeof text, "tft %08x %08x", low, high);
  return text;
}

struct Display {
  explicit Display(int32_t type = 1) : display(ORVA::CreateDisplayTFT(&scanner, type, 64)) {
    // Done here so that "tft 01" does not turn up in the lists a test compares.
    display->SwitchOn();
  }
  Commands From(size_t from) { return scanner.Sent(from); }
  PartScanner scanner{"V130.1"};
  std::unique_ptr<ORVA::IDisplay> display;
};

TEST(DisplayTFT, InstructionListsOfTheDrawingOperations) {
  // In the screen commands, bit 0x8000 marks the last instruction. Progress puts the style in the
  // second byte and the percentage in the lowest: (0, 42) gives 42, while (1, 150) gives 0x100, so
  // 150 goes out as 0. ClearScreen drops the top byte of its colour: 0x12345678 becomes
  // 0x34567820.
  struct Case {
    const char* name;
    std::function<int32_t(ORVA::IDisplay&)> run;
    Commands expected;
  } cases[] = {
      {"symbol 2, 11",
       [](ORVA::IDisplay& d) { return d.ShowSymbol(2, 11); },
       {tft(0x38), tft(0x60130), tft(0x39)}},
      {"symbol 6, 21",
       [](ORVA::IDisplay& d) { return d.ShowSymbol(6, 21); },
       {tft(0x38), tft(0x100130), tft(0x39)}},
      {"symbol 3, 7",
       [](ORVA::IDisplay& d) { return d.ShowSymbol(3, 7); },
       {tft(0x38), tft(0x40030), tft(0x2030), tft(0x39)}},
      {"symbol 15, 22",
       [](ORVA::IDisplay& d) { return d.ShowSymbol(15, 22); },
       {tft(0x38), tft(0x201230), tft(0x39)}},
      {"symbol 22, 26",
       [](ORVA::IDisplay& d) { return d.ShowSymbol(22, 26); },
       {tft(0x38), tft(0xF0130), tft(0x39)}},
      {"blank", [](ORVA::IDisplay& d) { return d.ShowSymbol(1, 2); }, {tft(0x3A), tft(0x3B), tft(0x4039)}},
      {"clear",
       [](ORVA::IDisplay& d) { return d.ClearScreen(0x12345678); },
       {tft(0x38), tft(0x3A), tft(0x3B), tft(0x34567820), tft(0x39)}},
      {"progress 1, 150",
       [](ORVA::IDisplay& d) { return d.ShowProgress(1, 150); },
       {"tft 80", tft(0x81), tft(0x8082, 0x100)}},
      {"progress 0, 42",
       [](ORVA::IDisplay& d) { return d.ShowProgress(0, 42); },
       {"tft 80", tft(0x81), tft(0x8082, 42)}},
      {"fixed", [](ORVA::IDisplay& d) { return d.ShowFixedScreen(); }, {"tft 80", tft(0x8881)}},
      {"LEDs alike",
       [](ORVA::IDisplay& d) { return d.ShowLEDs(0, 0, 2, 2, 4, 4); },
       {tft(0x238), tft(0x7F030), tft(0x7F930), tft(0x338), tft(0x7F030), tft(0x7F930), tft(0x239)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new display for each case, so the screen left current by one case cannot change the
    // commands of the next.
    Display d;
    size_t from = d.scanner.Mark();
    EXPECT_EQ(c.run(*d.display), 0);
    EXPECT_EQ(d.From(from), c.expected);
  }
}

TEST(DisplayTFT, StatusAndListScreensWithTheirFields) {
  Display d(2);
  // Only type 2 takes a resolution mode; type 1 refuses the call.
  ASSERT_EQ(d.display->SetResolutionMode(1000), 0);
  std::array<int32_t, 22> status;
  // Values 0 to 5 fit the three-bit fields; the first four entries are replaced below because they
  // are coded differently.
  for (size_t i = 0; i < status.size(); ++i) status[i] = static_cast<int32_t>(i % 6);
  status[0] = 1;   // A(1) = 0x11
  status[1] = 8;   // A(8) = 4
  status[2] = 14;  // G(14) = 42
  status[3] = 33;  // F(33) = 35
  size_t from = d.scanner.Mark();
  ASSERT_EQ(d.display->ShowStatusScreen(status), 0);
  // Fields p7, p5, p6, p8..p13 and p16, p14, p15, p17..p22 as 3-bit values.
  auto fields = [&](std::initializer_list<int> indices) {
    // Nine fields of three bits fill 27 bits, the first listed field ending up highest. The
    // indices count from 1, so {7, 5, 6, ...} starts with status[6], status[4] and status[5], here
    // 0, 4 and 5.
    uint32_t w = 0;
    for (int i : indices) w = (w << 3) | static_cast<uint32_t>(status[static_cast<size_t>(i - 1)]);
    return w;
  };
  EXPECT_EQ(d.From(from), (Commands{"tft 80", tft(0x2081), tft(0x82, 0x1104),
                                    tft(0x182, fields({7, 5, 6, 8, 9, 10, 11, 12, 13})),
                                    tft(0x282, fields({16, 14, 15, 17, 18, 19, 20, 21, 22})),
                                    tft(0x8382, 3 * 65536 + 42 * 256 + 35)}));

  std::array<int32_t, 20> list;
  list.fill(0);
  list[0] = 5;  // E(5) = 0x14
  list[1] = 2;  // A(2) = 0x12
  from = d.scanner.Mark();
  ASSERT_EQ(d.display->ShowListScreen(list), 0);
  // The first entry goes into the high byte and the second into the low byte: 0x14 and 0x12 make
  // 0x1412.
  EXPECT_EQ(d.From(from),
            (Commands{"tft 80", tft(0x1081), tft(0x82, 0x1412), tft(0x182, 0), tft(0x8282, 0)}));
}

TEST(DisplayTFT, KeepValuesNeedTheirScreen) {
  Display d;
  // After a clear none of the predefined screens is current, so there are no field values to keep.
  ASSERT_EQ(d.display->ClearScreen(0), 0);
  std::array<int32_t, 22> status;
  status.fill(0);
  // 9 asks to keep the field as it is, which needs the status screen to be current.
  status[0] = 9;
  size_t from = d.scanner.Mark();
  EXPECT_EQ(d.display->ShowStatusScreen(status), ORVA::ERR_DEVICE_INVALID_PARAM);
  // The busy query has gone out by the time the value is refused, but no select or field follows.
  EXPECT_EQ(d.From(from), Commands{"tft 80"});
  EXPECT_EQ(d.display->ShowProgress(2, 10), ORVA::ERR_DEVICE_INVALID_PARAM);
  int32_t item = 0;
  EXPECT_EQ(d.display->ShowNextListItem(&item), ORVA::ERR_DEVICE_WRONG_OPERATION_MODE);
  // Once screen 0 is current, style 2 updates it without selecting it again.
  ASSERT_EQ(d.display->ShowProgress(0, 10), 0);
  from = d.scanner.Mark();
  EXPECT_EQ(d.display->ShowProgress(2, 20), 0);
  // 0xFF in the style byte leaves the style alone, and 0x14 is the new 20 percent.
  EXPECT_EQ(d.From(from), (Commands{"tft 80", tft(0x8082, 0xFF14)}));
}

TEST(DisplayTFT, NextListItemCyclesAndKeepsTheOtherFields) {
  Display d;
  std::array<int32_t, 20> list;
  list.fill(0);
  list[0] = 1;
  ASSERT_EQ(d.display->ShowListScreen(list), 0);
  std::vector<int32_t> items;
  for (int i = 0; i < 5; ++i) {
    int32_t item = 0;
    size_t from = d.scanner.Mark();
    ASSERT_EQ(d.display->ShowNextListItem(&item), 0);
    items.push_back(item);
    Commands sent = d.From(from);
    ASSERT_EQ(sent.size(), 4u);  // busy query and three field groups, no select
    // All 27 bits set means 7 in each of the nine fields, the value that leaves a field unchanged.
    EXPECT_EQ(sent[2], tft(0x182, 0x7FFFFFF));
  }
  // The list was shown with item 1, so the first call moves to 2, and item 4 is followed by 1.
  EXPECT_EQ(items, (std::vector<int32_t>{2, 3, 4, 1, 2}));
}

TEST(DisplayTFT, BusyDisplayIsAskedAgainEveryTwentyMilliseconds) {
  Display d;
  // Five busy answers cost five queries; the sixth finds the display free and the drawing follows.
  for (int i = 0; i < 5; ++i) d.scanner.busyAnswers.push_back("3 0");
  size_t from = d.scanner.Mark();
  EXPECT_EQ(d.display->ShowFixedScreen(), 0);
  EXPECT_EQ(d.From(from),
            (Commands{"tft 80", "tft 80", "tft 80", "tft 80", "tft 80", "tft 80", tft(0x8881)}));

  // Still busy after the last round: drawing goes on after 1 + 250 / 20 queries.
  for (int i = 0; i < 40; ++i) d.scanner.busyAnswers.push_back("1 0");
  from = d.scanner.Mark();
  EXPECT_EQ(d.display->ShowFixedScreen(), 0);
  // 1 + 250 / 20 is 13 queries, and the drawing command makes 14.
  EXPECT_EQ(d.From(from).size(), 14u);
  // 27 of the 40 answers are left over and would be read before the next one pushed.
  d.scanner.busyAnswers.clear();

  // An answer that is not numeric ends the call with a read error; it is not taken as still busy.
  d.scanner.busyAnswers.push_back("busy");
  EXPECT_EQ(d.display->ShowFixedScreen(), ORVA::ERR_DEVICE_READ_PARAM);
}

TEST(DisplayTFT, RefusalsBeforeAnythingIsSent) {
  Display d;
  size_t from = d.scanner.Mark();
  // The second number has to be one that belongs to the first: (2, 3) and (2, 11) are drawn in
  // other tests, (2, 2) is not.
  for (auto pair : {std::pair<int, int>{1, 3}, {2, 2}, {4, 14}, {5, 15}, {6, 23}, {22, 22}, {23, 20}, {0, 1}})
    EXPECT_EQ(d.display->ShowSymbol(pair.first, pair.second), ORVA::ERR_INVALID_PARAM_VALUE);
  EXPECT_EQ(d.display->ShowFixedScreen2(), ORVA::ERR_NO_HARDWARE_SUPPORT);
  EXPECT_EQ(d.display->SetResolutionMode(500), ORVA::ERR_NO_HARDWARE_SUPPORT);
  EXPECT_TRUE(d.From(from).empty());
  Display second(2);
  EXPECT_EQ(second.display->SetResolutionMode(700), ORVA::ERR_INVALID_PARAM_VALUE);
}

TEST(DisplayTFT, SwitchingAndFailures) {
  PartScanner scanner("V130.1");
  // Built without the Display helper, because the display has to be still off here.
  std::unique_ptr<ORVA::IDisplay> display(ORVA::CreateDisplayTFT(&scanner, 1, 64));
  size_t from = scanner.Mark();
  EXPECT_EQ(display->ShowSymbol(2, 3), 0);  // switches on first
  EXPECT_EQ(scanner.Sent(from).front(), "tft 01");
  EXPECT_EQ(display->SwitchOff(), 0);
  scanner.script[tft(0x39)] = {0, 1, ""};
  from = scanner.Mark();
  EXPECT_EQ(display->ShowSymbol(2, 11), ORVA::ERR_COMMAND_FAILED);
  // After SwitchOff the next drawing switches on again by itself. The refused instruction is the
  // last of the list, so the whole list has been sent.
  EXPECT_EQ(scanner.Sent(from), (Commands{"tft 01", tft(0x38), tft(0x60130), tft(0x39)}));
  scanner.script[tft(0x38)] = {-1, 0, ""};
  from = scanner.Mark();
  EXPECT_EQ(display->ShowSymbol(2, 11), ORVA::ERR_DEVICE_IO);
  // No "tft 01" this time: the failed drawing before left the display switched on.
  EXPECT_EQ(scanner.Sent(from), Commands{tft(0x38)});  // a list stops at its first failure
}

TEST(DisplayTFT, QueriesAndStartUp) {
  PartScanner scanner("V130.1");
  scanner.script["tft 000000ff"] = {0, 0, "version 3"};
  scanner.script["tft 12"] = {0, 0, "7"};
  std::unique_ptr<ORVA::IDisplay> display(ORVA::CreateDisplayTFT(&scanner, 1, 64));
  ORVA::StartDisplayTFT(display.get());
  // Start-up switches on and then sends the same three instructions as the blank symbol.
  EXPECT_EQ(scanner.Sent(), (Commands{"tft 01", tft(0x3A), tft(0x3B), tft(0x4039)}));
  std::string answer = "untouched";
  EXPECT_EQ(display->Query(1, &answer), 0);
  EXPECT_EQ(answer, "version 3");
  EXPECT_EQ(display->Query(2, &answer), 0);
  EXPECT_EQ(answer, "7");
  scanner.script["tft 000006ff"] = {-1, 0, ""};
  EXPECT_EQ(display->Query(8, &answer), ORVA::ERR_DEVICE_IO);
  // A failed query leaves the caller's string as it was.
  EXPECT_EQ(answer, "7");
  size_t from = scanner.Mark();
  display.reset();  // blanks, stays on
  EXPECT_EQ(scanner.Sent(from), (Commands{tft(0x3A), tft(0x3B), tft(0x4039)}));
  EXPECT_EQ(ORVA::CreateDisplayTFT(&scanner, 3, 64), nullptr);
}

}  // namespace
