/*
 * Checks the keys of each input type, how they are enabled and when a press is reported. Enable()
 * cuts the request to the available keys and notes which are already down; GetKeys() then holds
 * those back until it has seen them up. Hardware keys come from the scripted scanner, the foot
 * switch and emulated keys from the platform's key state, which outlives a test and therefore has
 * to be put back.
 */
#include <gtest/gtest.h>

#include <memory>

#include "device/IUserInput.h"
#include "device_test/PartScanner.h"
#include "platform/key_state.h"

namespace {

using device_test::PartScanner;
using Commands = std::vector<std::string>;

// Lets F24 go on every way out of a test, since the key state is shared by the whole process.
// Declared first in a test, it is destroyed last, after the input object.
struct KeyUp {
  ~KeyUp() { platform::SetAsyncKeyState(ORVA::kVirtualKeyF24, false); }
};

TEST(UserInput, TypesWithTheirKeysAndLayout) {
  struct Case {
    int32_t type;
    uint8_t available;
    int descriptors;
    uint8_t columns, rows;
  } cases[] = {{1, 0x83, 2, 2, 2}, {2, 0x9F, 5, 3, 3}, {3, 0x83, 2, 3, 1},
               {4, 0x80, 0, 0, 0}, {5, 0x9B, 4, 3, 3}, {6, 0x80, 0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    PartScanner scanner("V200.1");
    std::unique_ptr<ORVA::IUserInput> input(ORVA::CreateUserInput(&scanner, c.type));
    ASSERT_TRUE(input);
    // columns and rows start at 9, so that the zeros expected for types 4 and 6 must really be
    // written.
    uint8_t keys = 0, columns = 9, rows = 9;
    input->GetAvailableKeys(&keys);
    EXPECT_EQ(keys, c.available);
    input->GetKeyLayout(&columns, &rows);
    EXPECT_EQ(columns, c.columns);
    EXPECT_EQ(rows, c.rows);
    int described = 0;
    for (uint8_t i = 0; i < 8; ++i) {
      ORVA::KeyDescriptor d;
      ASSERT_EQ(input->GetKeyInfo(i, &d), 0);
      // Unused slots succeed with keyBit 0. The count equals the bits of available below 0x80:
      // 0x9B & 0x7F = 0x1B has four bits set, hence 4 descriptors for type 5.
      described += d.keyBit != 0;
    }
    EXPECT_EQ(described, c.descriptors);
    EXPECT_EQ(input->GetType(), c.type);
  }
  for (int32_t type : {0, 7}) EXPECT_EQ(ORVA::CreateUserInput(nullptr, type), nullptr);
}

TEST(UserInput, DescriptorsAndTheirBounds) {
  PartScanner scanner("V200.1");
  std::unique_ptr<ORVA::IUserInput> input(ORVA::CreateUserInput(&scanner, 2));
  ORVA::KeyDescriptor d;
  ASSERT_EQ(input->GetKeyInfo(2, &d), 0);
  EXPECT_EQ(d.column, 1);
  EXPECT_EQ(d.row, 1);
  EXPECT_EQ(d.keyBit, 0x04);
  EXPECT_STREQ(d.name, "OK");
  std::unique_ptr<ORVA::IUserInput> two(ORVA::CreateUserInput(&scanner, 1));
  // Index 7 is the last valid slot and unused in type 1. d still holds "OK" from the read above,
  // so the call has to clear the name as well.
  ASSERT_EQ(two->GetKeyInfo(7, &d), 0);
  EXPECT_EQ(d.keyBit, 0);
  EXPECT_STREQ(d.name, "");
  EXPECT_EQ(two->GetKeyInfo(8, &d), ORVA::ERR_INVALID_PARAM_VALUE);
}

TEST(UserInput, EnablingSendsTheHardwareKeysAndReadsTheBlock) {
  PartScanner scanner("V200.1");
  std::unique_ptr<ORVA::IUserInput> input(ORVA::CreateUserInput(&scanner, 2));
  size_t from = scanner.Mark();
  ASSERT_EQ(input->Enable(0xFF), 0);
  // 0xFF is cut to the available 0x9F before it is sent; the "fk" that follows reads which keys
  // are down at that moment.
  EXPECT_EQ(scanner.Sent(from), (Commands{"km 9f", "fk"}));
  uint8_t enabled = 0;
  input->GetEnabledKeys(&enabled);
  EXPECT_EQ(enabled, 0x9F);

  // The mask is sent in hexadecimal without leading zeros, so the script key is "km 3", not "km
  // 03".
  scanner.script["km 3"] = {-1, 0, ""};
  EXPECT_EQ(input->Enable(0x03), ORVA::ERR_DEVICE_IO);
  scanner.script["km 83"] = {0, 0, ""};
  scanner.script["fk"] = {-1, 0, ""};
  EXPECT_EQ(input->Enable(0x83), 0);  // a failed "fk" after "km" does not count
}

TEST(UserInput, AKeyHeldWhileEnablingIsReportedOnlyAfterRelease) {
  PartScanner scanner("V200.1");
  ASSERT_EQ(scanner.Init(), 0);
  std::unique_ptr<ORVA::IUserInput> input(ORVA::CreateUserInput(&scanner, 1));
  scanner.registers[0xF0] = 0x02;  // X is down
  scanner.keys = 0x02;
  ASSERT_EQ(input->Enable(0x03), 0);
  uint8_t keys = 0xFF;
  EXPECT_EQ(input->GetKeys(&keys), 0);
  EXPECT_EQ(keys, 0);
  scanner.keys = 0;
  // This read is what sees the key up. Without it, the press set next would count as the one held
  // since enabling and stay hidden.
  EXPECT_EQ(input->GetKeys(&keys), 0);
  EXPECT_EQ(keys, 0);
  // 0x103 & 0xFF = 0x03, the two hardware keys of type 1.
  scanner.keys = 0x103;  // only the low byte counts
  EXPECT_EQ(input->GetKeys(&keys), 0);
  EXPECT_EQ(keys, 0x03);  // X has been seen up since, O was up at enabling
}

TEST(UserInput, FootSwitchOnF24WithoutHardwareKeys) {
  KeyUp up;
  PartScanner scanner("V200.1");
  std::unique_ptr<ORVA::IUserInput> input(ORVA::CreateUserInput(&scanner, 4));
  platform::SetAsyncKeyState(ORVA::kVirtualKeyF24, true);
  size_t from = scanner.Mark();
  ASSERT_EQ(input->Enable(0xFF), 0);
  EXPECT_TRUE(scanner.Sent(from).empty());
  uint8_t keys = 0;
  input->GetEnabledKeys(&keys);
  EXPECT_EQ(keys, 0x80);
  input->GetKeys(&keys);
  EXPECT_EQ(keys, 0);  // held since enabling
  platform::SetAsyncKeyState(ORVA::kVirtualKeyF24, false);
  input->GetKeys(&keys);
  EXPECT_EQ(keys, 0);
  platform::SetAsyncKeyState(ORVA::kVirtualKeyF24, true);
  input->GetKeys(&keys);
  EXPECT_EQ(keys, 0x80);
  EXPECT_TRUE(scanner.Sent(from).empty());
}

TEST(UserInput, EmulationEntriesMustStayWithinTheKeys) {
  KeyUp up;
  PartScanner scanner("V200.1");
  std::unique_ptr<ORVA::IUserInput> input(ORVA::CreateUserInput(&scanner, 1));
  // Type 1 has the keys 0x83, and 0x40 is not among them, so the map is refused.
  EXPECT_EQ(input->SetKeyboardEmulation({{0x41, 0x40}}), ORVA::ERR_INVALID_PARAM_VALUE);
  // The refused map left F24 in place.
  ASSERT_EQ(input->Enable(0x80), 0);
  // The hardware keys answer 0 from here on, so the bits read below come from the keyboard state
  // alone.
  scanner.script["fk"] = {0, 0, "0"};
  uint8_t keys = 0;
  input->GetKeys(&keys);  // seen up
  platform::SetAsyncKeyState(ORVA::kVirtualKeyF24, true);
  input->GetKeys(&keys);
  EXPECT_EQ(keys, 0x80);
  platform::SetAsyncKeyState(ORVA::kVirtualKeyF24, false);
  EXPECT_EQ(input->SetKeyboardEmulation({{0x41, 0x01}}), 0);
  ASSERT_EQ(input->Enable(0x81), 0);
  // Reads once with the key up, as a newly enabled key must be seen up before its press is
  // reported.
  input->GetKeys(&keys);
  platform::SetAsyncKeyState(0x41, true);
  input->GetKeys(&keys);
  // KeyUp restores F24 alone, so this key has to be let go by hand.
  platform::SetAsyncKeyState(0x41, false);
  EXPECT_EQ(keys, 0x01);
}

}  // namespace
