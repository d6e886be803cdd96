/*
 * Checks reading, incrementing and clearing the scanner's event counters through the commands
 * recorded by a fake scanner. Read and Increment each send one plain command, while Clear wraps
 * its command in a raise to access level 4 and a drop to level 0. Numbers above 6 are refused
 * before anything is sent.
 */
#include <gtest/gtest.h>

#include <memory>

#include "device/IEventCounter.h"
#include "device_test/PartScanner.h"
#include "foundation/AccessWords.h"

namespace {

using device_test::PartScanner;
using Commands = std::vector<std::string>;

TEST(EventCounter, NumbersAboveSixSendNothingAndOnlyTheLowByteCounts) {
  PartScanner scanner("V200.1");
  // The scanner answers in hex without a prefix, so this reads as 0x1a2b.
  scanner.script["rc 6"] = {0, 0, "1a2b"};
  std::unique_ptr<ORVA::IEventCounter> counter(ORVA::CreateEventCounter(&scanner, 1));
  ASSERT_TRUE(counter);
  size_t from = scanner.Mark();
  int32_t value = 5;
  EXPECT_EQ(counter->Read(7, &value), ORVA::ERR_INVALID_PARAM_VALUE);
  EXPECT_EQ(counter->Increment(255), ORVA::ERR_INVALID_PARAM_VALUE);
  EXPECT_EQ(counter->Clear(9), ORVA::ERR_INVALID_PARAM_VALUE);
  EXPECT_TRUE(scanner.Sent(from).empty());
  EXPECT_EQ(value, 5);
  // The parameter is eight bits wide: 0x106 arrives as 6, which is a valid number.
  EXPECT_EQ(counter->Read(static_cast<uint8_t>(0x106), &value), 0);
  EXPECT_EQ(value, 0x1a2b);
  EXPECT_EQ(counter->Increment(3), 0);
  // Counted from before the refused calls, so these two are all that was sent.
  EXPECT_EQ(scanner.Sent(from), (Commands{"rc 6", "ic 3"}));
}

TEST(EventCounter, FailedReadLeavesTheValue) {
  PartScanner scanner("V200.1");
  scanner.script["rc 1"] = {-1, 0, ""};
  std::unique_ptr<ORVA::IEventCounter> counter(ORVA::CreateEventCounter(&scanner, 1));
  int32_t value = 42;
  EXPECT_EQ(counter->Read(1, &value), ORVA::ERR_DEVICE_IO);
  EXPECT_EQ(value, 42);
}

TEST(EventCounter, ClearCarriesTheGuardAtLevelFourAndAlwaysEndsAtLevelZero) {
  const std::string guard = access_words::Get(access_words::Secret::EventCounterGuard);
  // The guard has to be exactly seven decimal digits, as the counter number follows it directly in
  // the command.
  ASSERT_EQ(guard.size(), 7u);
  ASSERT_EQ(guard.find_first_not_of("0123456789"), std::string::npos);
  const std::string level4 = "pw " + access_words::LevelWord(4);
  struct Case {
    bool clearFails;
    int32_t result;
  } cases[] = {{false, 0}, {true, ORVA::ERR_DEVICE_IO}};
  for (const auto& c : cases) {
    PartScanner scanner("V200.1");
    if (c.clearFails) scanner.script["cc " + guard + "2"] = {-1, 0, ""};
    std::unique_ptr<ORVA::IEventCounter> counter(ORVA::CreateEventCounter(&scanner, 1));
    size_t from = scanner.Mark();
    EXPECT_EQ(counter->Clear(2), c.result);
    // The same three commands are expected whether or not the clear fails, so the level drops in
    // both cases.
    EXPECT_EQ(scanner.Sent(from), (Commands{level4, "cc " + guard + "2", "pw "}));
    EXPECT_EQ(scanner.level, 0);
  }
}

TEST(EventCounter, OnlyTheGenericTypeHasCounters) {
  EXPECT_EQ(ORVA::CreateEventCounter(nullptr, 0), nullptr);
  EXPECT_EQ(ORVA::CreateEventCounter(nullptr, 2), nullptr);
  // Creating a counter and asking for its type work without a scanner; only the counter commands
  // need one.
  std::unique_ptr<ORVA::IEventCounter> counter(ORVA::CreateEventCounter(nullptr, 1));
  ASSERT_TRUE(counter);
  EXPECT_EQ(counter->GetEventCounterType(), 1);
}

}  // namespace
