// The firmware's correction switches as the correction steps drive them (command, answer, state
// left behind), and seeded blocks in a flash region.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/AccessWords.h"
#include "foundation/Crc32.h"
#include "sim/flash_seed.h"
#include "sim/flash_store.h"
#include "sim/scanner_context.h"
#include "sim_test/CommandScanner.h"

namespace {

using sim_test::Scanner;

// One exchange of a transcript. The steps of a case run in order on one scanner, so a read shows
// what the writes before it left behind.
struct Step {
  std::string command;
  bool ok;
  std::string answer;  // checked where ok
};

// The whole command line that raises the access to level 4. It is built during static
// initialization, before any test body uses it.
const std::string kRaise = "pw " + access_words::LevelWord(4);

// Plays each transcript, then looks at the switches in the firmware's context as well as at the
// answers. A command that answers correctly but leaves the wrong state behind still fails.
TEST(SimCorrectionCommands, SwitchTranscripts) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    // Sees the switches once, after the last step. A null entry means that the answers alone
    // decide the case.
    std::function<void(const sim::CorrectionSwitches&)> state;
  } cases[] = {
      {"defect correction on and read back",
       {{"fpc", true, "0"}, {kRaise, true, ""}, {"fpc 1", true, ""}, {"fpc", true, "1"}, {"pw ", true, ""}},
       [](const sim::CorrectionSwitches& c) { EXPECT_EQ(1u, c.defectCorrection); }},
      {"defect correction needs level 4",
       {{"fpc 1", false, ""}, {"fpc", true, "0"}},
       [](const sim::CorrectionSwitches& c) { EXPECT_EQ(0u, c.defectCorrection); }},
      {"MTF filter on, then off",
       {{kRaise, true, ""},
        {"mtf f", true, ""},
        {"mtf", true, "f"},
        {"mtf 0", true, ""},
        {"mtf f", true, ""}},
       [](const sim::CorrectionSwitches& c) { EXPECT_EQ(0xFu, c.mtfFilter); }},
      {"MTF filter needs level 4",
       {{"mtf f", false, ""}},
       [](const sim::CorrectionSwitches& c) { EXPECT_EQ(0u, c.mtfFilter); }},
      {"factory coefficients",
       {{"mtp 20", true, "3"},
        {"mtp 21", true, "3"},
        {"mtp 22", true, "0"},
        {"mtp 23", true, "-1"},
        {"mtp 10", true, "600"},
        {"mtp 2", true, "50"},
        {"mtp 5", true, "0"},
        {"mtp x", false, ""},
        {"mtp", false, ""}},
       nullptr},
      {"row offset set and cleared without a level",
       {{"oy0", true, "0"},
        {"oy0 1a", true, ""},
        {"oy0", true, "1a"},
        {"oy0 0", true, ""},
        {"oy0 g", false, ""}},
       [](const sim::CorrectionSwitches& c) { EXPECT_EQ(0u, c.rowOffset); }},
      {"stripe mode 2 and positions written, then read",
       {{"jm 1", true, ""},
        {"js 0 3e8", true, ""},
        {"js 1 5dc", true, ""},
        {"js 2 7d0", true, ""},
        {"js 3 9c4", true, ""},
        {"js 0", true, "3e8"},
        {"js 3", true, "9c4"},
        {"jm", true, "1"}},
       [](const sim::CorrectionSwitches& c) {
         // The arguments are hexadecimal: "js 0 3e8" puts 1000 in slot 0, and the four slots end
         // up as 1000, 1500, 2000 and 2500.
         EXPECT_EQ(1u, c.stripeMode);
         EXPECT_EQ((std::array<uint32_t, 4>{0x3e8, 0x5dc, 0x7d0, 0x9c4}), c.stripePositions);
       }},
      {"stripe arguments out of range",
       {{"jm 2", false, ""},
        {"js 4", false, ""},
        {"js 4 10", false, ""},
        {"js 0 1 2", false, ""},
        {"js", false, ""}},
       [](const sim::CorrectionSwitches& c) {
         // A refused command must not write part of its arguments. After "jm 2" and "js 0 1 2" the
         // mode and all four positions still have their starting zeros.
         EXPECT_EQ(0u, c.stripeMode);
         EXPECT_EQ((std::array<uint32_t, 4>{}), c.stripePositions);
       }},
  };
  // Gives each case a serial of its own (CORR0, CORR1 and so on). Stored state follows the serial,
  // so a shared one could carry values from one case into the next.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scanner s("HALVIK_2", "CORR" + std::to_string(n++));
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.command);
      const sim_test::Reply r = s.run(step.command);
      EXPECT_EQ(step.ok, r.status == 0) << r.answer;
      if (step.ok) {
        EXPECT_EQ(step.answer, r.answer);
      }
    }
    // Calling an empty std::function throws, so the cases with a null check have to be skipped
    // here.
    if (c.state) c.state(s.usb->context().corrections);
  }
}

// The switches are the firmware's working state: a replug starts them afresh.
TEST(SimCorrectionCommands, SwitchesStartAfreshAfterAReplug) {
  {
    // The inner block destroys this scanner before the next one opens the same serial, which is
    // what makes it a replug. Level 4 is for "fpc" and "mtf"; "oy0" is set without one in the
    // transcripts above.
    Scanner s("HALVIK_2", "CORRKEEP");
    s.level(4);
    ASSERT_TRUE(s.ok("fpc 1"));
    ASSERT_TRUE(s.ok("mtf f"));
    ASSERT_TRUE(s.ok("oy0 40"));
  }
  Scanner s("HALVIK_2", "CORRKEEP");
  EXPECT_EQ("0", s.run("fpc").answer);
  EXPECT_EQ("0", s.run("mtf").answer);
  EXPECT_EQ("0", s.run("oy0").answer);
}

// Reads count bytes at a device address through a second FlashStore on the scanner's own flash
// file, then undoes the word swap. The count should be even, since the last byte of an odd count
// would stay unswapped.
std::vector<uint8_t> regionBytes(Scanner& s, uint32_t address, uint32_t count) {
  sim::FlashStore flash(s.usb->state().path() + ".flash");
  std::vector<uint8_t> bytes(count);
  // ASSERT_TRUE would not compile in a function that returns a value. After a failed read the test
  // therefore goes on, and the comparisons in the caller run as well.
  EXPECT_TRUE(flash.Read(address, bytes.data(), count));
  // The flash holds 16-bit words with their bytes swapped against the host's image.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
  return bytes;
}

// Reads a big-endian word: the bytes 44 50 46 53 give 0x44504653. The caller must leave four bytes
// from at onward. The casts come before the shifts because a byte of 0x80 or more, promoted to
// int, would be shifted into the sign bit.
uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// A block seeded again replaces its entry in place and keeps the others; the bytes the longer
// entry took read as erased.
TEST(SimCorrectionCommands, SeededBlocksReplaceTheirEntry) {
  // An entry is three big-endian words (data length, tag, CRC-32 of the data) followed by the
  // data. Replacing the 10 bytes of a with the 4 of a2 shrinks the first entry to 12 + 4 = 16
  // bytes, so the entry with tag 7 has to move down to offset 16.
  Scanner s("HALVIK_2", "SEED1");
  std::string why;
  const std::vector<uint8_t> a(10, 0xA1), b(3, 0xB2), a2(4, 0xC3);
  ASSERT_TRUE(sim::SeedTaggedBlock(s.usb->context(), "GEOPARAM", 0x44504653, a, &why)) << why;
  ASSERT_TRUE(sim::SeedTaggedBlock(s.usb->context(), "GEOPARAM", 7, b, &why)) << why;
  ASSERT_TRUE(sim::SeedTaggedBlock(s.usb->context(), "GEOPARAM", 0x44504653, a2, &why)) << why;
  const auto bytes = regionBytes(s, 0x28800000, 64);
  EXPECT_EQ(4u, be32(bytes, 0));
  EXPECT_EQ(0x44504653u, be32(bytes, 4));
  EXPECT_EQ(Crc32Of(a2.data(), a2.size()), be32(bytes, 8));
  EXPECT_EQ(std::vector<uint8_t>(a2), std::vector<uint8_t>(bytes.begin() + 12, bytes.begin() + 16));
  EXPECT_EQ(3u, be32(bytes, 16));
  EXPECT_EQ(7u, be32(bytes, 20));
  EXPECT_EQ(std::vector<uint8_t>(b), std::vector<uint8_t>(bytes.begin() + 28, bytes.begin() + 31));
  // The second entry's data ends at byte 30. Before the replacement the two entries needed at
  // least 22 + 15 = 37 bytes, so this range covers bytes that had been written and must be erased
  // again.
  for (size_t i = 31; i < 64; ++i) EXPECT_EQ(0xFF, bytes[i]) << i;

  EXPECT_FALSE(sim::SeedTaggedBlock(s.usb->context(), "NOWHERE", 7, b, &why));
  EXPECT_EQ("no flash region NOWHERE", why);
  // With its header this block would take 0x400C bytes. Only the refusal is checked, not its text.
  EXPECT_FALSE(sim::SeedTaggedBlock(s.usb->context(), "EEPROM", 7, std::vector<uint8_t>(0x4000), &why));
}

// Seeded coefficients replace the factory table whole; a text that is not all numbers changes
// nothing; the table is kept across a replug.
TEST(SimCorrectionCommands, SeededCoefficients) {
  std::string why;
  {
    Scanner s("HALVIK_2", "SEEDMTP");
    // Spaces, tabs and line breaks all separate numbers, and a minus sign is accepted. This fills
    // the indexes 0 to 4 with 700, 120, 30, -5 and 2.
    ASSERT_TRUE(sim::SeedCoefficients(s.usb->context(), "700 120\n 30\t-5 2", &why)) << why;
    EXPECT_FALSE(sim::SeedCoefficients(s.usb->context(), "1 2 x", &why));
    // The message counts from zero, so the third word, "x", is coefficient 2.
    EXPECT_EQ("coefficient 2 is no 32-bit decimal number", why);
    // 4294967296 is 2 to the power 32, one more than 32 bits can hold.
    EXPECT_FALSE(sim::SeedCoefficients(s.usb->context(), "1 4294967296", &why));
    EXPECT_FALSE(sim::SeedCoefficients(s.usb->context(), " \n", &why));
    EXPECT_EQ("no coefficients", why);
  }
  Scanner s("HALVIK_2", "SEEDMTP");
  // The transcripts above show a factory value of 3 at index 21. The 0 here proves that the
  // factory table is gone and not merely overwritten at its start.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"mtp 0", "700"}, {"mtp 3", "-5"}, {"mtp 4", "2"}, {"mtp 5", "0"}, {"mtp 21", "0"}};
  for (const auto& [command, answer] : expected) EXPECT_EQ(answer, s.run(command).answer) << command;
}

// Four letters become their ASCII codes with the first letter highest, so "DPFS" is 44 50 46 53.
// Anything else must be a decimal or 0x number that is not zero and fits 32 bits. Three or five
// letters, a bare "0x", an empty text and a space inside are refused.
TEST(SimCorrectionCommands, BlockTags) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t tag;
  } cases[] = {{"DPFS", true, 0x44504653},
               {"GCFL", true, 0x4743464C},
               {"4", true, 4},
               {"0x10", true, 16},
               {"0", false, 0},
               {"DPF", false, 0},
               {"DPFSX", false, 0},
               {"0x", false, 0},
               {"4294967296", false, 0},
               {"", false, 0},
               {"AB D", false, 0}};
  for (const auto& c : cases) {
    uint32_t tag = 0;
    EXPECT_EQ(c.ok, sim::ParseBlockTag(c.text, &tag)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.tag, tag) << c.text;
    }
  }
}

}  // namespace
