// The blocks a HALVIK or MOSKEL scanner leaves the factory with: there on its first plug, left as
// the host rewrote them on a later one, and absent on other models.
#include <gtest/gtest.h>

#include <string>

#include "sim_test/CommandScanner.h"

namespace {

using sim_test::Scanner;

TEST(SimHalvikFactory, FirstPlugSeedsTheBlocksALaterOneKeepsWhatTheHostWrote) {
  const struct {
    const char* model;
    bool seeded;
  } cases[] = {{"ORVAHALVIK_A", true}, {"ORVAHALVIK_B", true}, {"ORVAHALVIK_D", true},
               {"ORVAMOSKEL", true},   {"ORVAR5B", false},     {"HALVIK_2", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    const std::string serial = std::string("F") + c.model;
    {
      Scanner s(c.model, serial);
      s.level(4);
      // Word 1 of the channel parameters is the tag of the offsets entry.
      EXPECT_EQ(s.run("kpr 1").answer, c.seeded ? "4" : "ffffffff");
      // The defect-pixel region starts with an entry of one end word, tagged DPFS.
      const auto fp = s.run(":r28000000:8:").answer;
      ASSERT_EQ(fp.size(), 9u);
      // The flash keeps 16-bit words with their bytes swapped: length 2, then "DPFS".
      EXPECT_EQ(fp.substr(1), c.seeded ? std::string("\0\0\x02\0PDSF", 8) : std::string(8, '\xff'));
      ASSERT_TRUE(s.ok("kpw 1 7"));
    }
    Scanner again(c.model, serial);
    again.level(4);
    EXPECT_EQ(again.run("kpr 1").answer, "7");
  }
}

}  // namespace
