// The channel-part commands of the simulated firmware: bound per model, refused below their
// access level, store guards masked in the log, parameter-block values in the register block, and
// stored values kept across a replug.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/AccessWords.h"
#include "sim/usb_scanner.h"
#include "sim_test/CommandScanner.h"

namespace {

using access_words::Secret;

using sim_test::Reply;
using sim_test::Scanner;

// Each model answers the commands its channels name and refuses the others as unknown.
TEST(SimChannelCommands, CommandsAreBoundPerModel) {
  struct Case {
    const char* model;
    const char* command;
    bool answered;
  } cases[] = {
      {"ORVAR7A", "fli", true},    {"ORVAR7A", "pli", true},       {"ORVAR7A", "kr 0", true},
      {"ORVAR7A", "cr 0", true},   {"ORVAR7A", "gkd", true},       {"ORVAR7A", "fgn 2", true},
      {"ORVAR7A", "fgn 3", false}, {"ORVAR7A", "dgn", false},      {"ORVAR7B", "kr 0", false},
      {"ORVAR7B", "sat 0", false}, {"ORVAR5B", "dgn", true},       {"ORVAR5A", "dgn", false},
      {"ORVAR5A", "lan", true},    {"ORVAHALVIK_A", "lan", false}, {"ORVAHALVIK_A", "lut", true},
      {"QUORL_Q4", "pli", false},  {"QUORL_Q4", "fsh", true},      {"QUORL_Q4", "lut", false},
      {"HALVIK_2", "led", true},   {"HALVIK_2", "psh", true},      {"HALVIK_2", "lan", false},
      {"ORVAR7C", "lan", true},    {"ORVAR7C", "pofs 1", true},    {"MOSKEL_ID", "psh", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.command);
    Scanner s(c.model, std::string("B") + c.model);
    s.level(4);
    Reply r = s.run(c.command);
    EXPECT_EQ(c.answered, r.status == 0) << r.answer;
    if (!c.answered && r.answer != "#ERR bad channel") {
      EXPECT_EQ("#ERR unknown command", r.answer);
    }
  }
}

// A model's missing command is configured as the marker; it is refused like any unknown command.
TEST(SimChannelCommands, TheNoCommandMarkerIsRefused) {
  for (const char* model : {"ORVAR7A", "ORVAR5B", "QUORL_Q4"}) {
    Scanner s(model, std::string("N") + model);
    s.level(4);
    Reply r = s.run("_NO_FW_CMD_");
    EXPECT_NE(0, r.status);
    EXPECT_EQ("#ERR unknown command", r.answer);
  }
}

TEST(SimChannelCommands, PrivilegedCommandsNeedTheirLevel) {
  const std::string shutterGuard = access_words::Get(Secret::ShutterStoreGuard);
  struct Case {
    std::string command;
    int level;
  } cases[] = {
      {"pli", 4},          {"pli 60", 4},
      {"pgn 1 20", 4},     {"pofs 1 85", 4},
      {"gxy", 1},          {"shi", 1},
      {"gkd", 1},          {"wxy 02000200", 4},
      {"gat", 4},          {"skd 2026121510", 4},
      {"shi 26402640", 4}, {"psh " + shutterGuard, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    Scanner s("ORVAR7A", "LEVEL1");
    ASSERT_TRUE(s.ok("ini1 80000"));  // arms the shutter store
    ASSERT_TRUE(s.ok("sat 0"));
    if (c.level > 1) s.level(c.level - 1);
    Reply refused = s.run(c.command);
    EXPECT_NE(0, refused.status);
    EXPECT_EQ("#ERR access level", refused.answer);
    s.level(c.level);
    EXPECT_TRUE(s.ok("sat 0"));
    EXPECT_EQ(0, s.run(c.command).status);
  }
}

TEST(SimChannelCommands, StoreGuardsNeverReachTheLog) {
  Scanner s("ORVAR7A", "MASK1");
  s.level(4);
  const std::string illu = access_words::Get(Secret::IlluminationStoreGuard);
  const std::string shutter = access_words::Get(Secret::ShutterStoreGuard);
  const std::string camera = access_words::Get(Secret::CameraStoreGuard);
  ASSERT_TRUE(s.ok("ini1 80000"));
  s.log.clear();
  EXPECT_TRUE(s.ok("pli " + illu + "0078"));
  EXPECT_TRUE(s.ok("psh " + shutter));
  EXPECT_TRUE(s.ok("pgn 1 " + camera));
  EXPECT_EQ((std::vector<std::string>{"pli ****0078", "psh ****", "pgn 1 ****"}), s.log);
  // A wrong guard stores nothing.
  EXPECT_FALSE(s.ok("pli 12340078"));
}

TEST(SimChannelCommands, RegisterBlockHoldsTheParameterBlock) {
  Scanner s("ORVAR7A", "REGS1");
  const auto& r = s.registers();
  // Heaters of both channels: temperatures, state, and each enable bit in the shared register.
  EXPECT_EQ(1, r[0xFB]);
  EXPECT_EQ(1, r[0xFA]);
  EXPECT_EQ(0x60, r[0xF1] & 0x60);
  EXPECT_NE(0, r[0xF7]);
  EXPECT_NE(0, r[0xF5]);
  // Shutter defaults: 800 for "fsh" (230/231), 500 for "psh" (226/227).
  EXPECT_EQ(800, r[230] | r[231] << 8);
  EXPECT_EQ(500, r[226] | r[227] << 8);
  EXPECT_EQ("1f4", s.run("psh").answer);
  Scanner none("MOSKEL_ID", "REGS2");
  EXPECT_EQ(0, none.registers()[226]);
}

TEST(SimChannelCommands, StoredValuesSurviveAReplug) {
  const std::string shutter = access_words::Get(Secret::ShutterStoreGuard);
  const std::string illu = access_words::Get(Secret::IlluminationStoreGuard);
  {
    Scanner s("ORVAR7A", "KEEP1");
    s.level(4);
    ASSERT_TRUE(s.ok("psh 12c"));
    // Without the flag of "ini1" the store is refused.
    EXPECT_FALSE(s.ok("psh " + shutter));
    ASSERT_TRUE(s.ok("ini1 80000"));
    ASSERT_TRUE(s.ok("psh " + shutter));
    ASSERT_TRUE(s.ok("pli " + illu + "0064"));
    ASSERT_TRUE(s.ok("pli 70"));  // set, not stored
    ASSERT_TRUE(s.ok("sat 0"));
    ASSERT_TRUE(s.ok("shi 15a015a0"));
    ASSERT_TRUE(s.ok("skd 2026121510"));
    ASSERT_TRUE(s.ok("lut 42 100 600"));  // volatile
  }
  Scanner s("ORVAR7A", "KEEP1");
  EXPECT_EQ(300, s.registers()[226] | s.registers()[227] << 8);
  EXPECT_EQ("12c", s.run("psh").answer);
  EXPECT_EQ("42 200 780", s.run("lut").answer);
  s.level(4);
  EXPECT_EQ("64", s.run("pli").answer);
  EXPECT_EQ("15a015a0", s.run("shi").answer);
  EXPECT_EQ("2026121510", s.run("gkd").answer);
}

// The table engine: the first word after the probe only primes the write, the end mark takes a
// whole table inside the grid, "svt" validates the check value that "gat" reports.
TEST(SimChannelCommands, ScanTableEngine) {
  const std::vector<std::string> table = {"02100210", "13800210", "13801380", "02101380"};
  {
    Scanner s("ORVAR7A", "SCAN1");
    s.level(4);
    ASSERT_TRUE(s.ok("sat 0"));
    for (const auto& w : table) ASSERT_TRUE(s.ok("wxy " + w));
    EXPECT_FALSE(s.ok("wxy ffffffff"));  // the first word was taken as the primer only
    ASSERT_TRUE(s.ok("sat 0"));
    ASSERT_TRUE(s.ok("wxy " + table[0]));
    for (const auto& w : table) ASSERT_TRUE(s.ok("wxy " + w));
    ASSERT_TRUE(s.ok("wxy ffffffff"));
    const std::string check = s.run("gat").answer;
    EXPECT_FALSE(s.ok("svt 1"));
    EXPECT_TRUE(s.ok("svt " + check));
    // Outside the grid: x index 2.
    ASSERT_TRUE(s.ok("sat 0"));
    for (const char* w : {"0", "20000000", "0", "0", "0"}) ASSERT_TRUE(s.ok(std::string("wxy ") + w));
    EXPECT_FALSE(s.ok("wxy ffffffff"));
    EXPECT_EQ("0", s.run("sat 2").answer);
    EXPECT_FALSE(s.ok("gxy"));
  }
  Scanner s("ORVAR7A", "SCAN1");
  s.level(1);
  EXPECT_EQ("2200", s.run("sat 0").answer);
  EXPECT_EQ("4", s.run("gxy").answer);
  for (const char* w : {"2100210", "13800210", "13801380", "2101380"}) EXPECT_EQ(w, s.run("gxy").answer);
}

TEST(SimChannelCommands, LutAndAutoLut) {
  Scanner s("ORVAR7A", "LUT1");
  EXPECT_EQ("42 200 780", s.run("lut").answer);
  EXPECT_TRUE(s.ok("lut 42 200 700"));
  EXPECT_FALSE(s.ok("lut 42 700 200"));
  EXPECT_FALSE(s.ok("lut 42 200 800"));
  EXPECT_FALSE(s.ok("lut 41 200 700"));
  EXPECT_EQ("42 200 700", s.run("lut").answer);
  EXPECT_TRUE(s.ok("alp 4 ff88"));
  EXPECT_TRUE(s.ok("alp 5 780"));
  EXPECT_EQ("ff88", s.run("alp 4").answer);
  EXPECT_FALSE(s.ok("alp a"));
  EXPECT_EQ(" 28 780", s.run("aol 1").answer);
  EXPECT_EQ("42 200 700", s.run("lut").answer);
  EXPECT_EQ(" 28 780", s.run("aol 0").answer);
  EXPECT_EQ("42 28 780", s.run("lut").answer);
}

TEST(SimChannelCommands, ChannelRegionsPerModel) {
  struct Case {
    const char* model;
    const char* address;
    const char* answer;
  } cases[] = {
      {"ORVAR5A", "28080000", "20000 1 IQE"},     {"ORVAR5B", "280d0000", "20000 1 IQE"},
      {"ORVAR5A", "28800000", "6000 1 GEOPARAM"}, {"ORVAR5B", "28000000", "20000 1 FPTAB"},
      {"ORVAR7A", "28000000", "4000 0 FPTAB"},    {"HALVIK_2", "28000000", "80000 1 FPTAB"},
      {"ORVAR7A", "18000000", "4000 0 EEPROM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.address);
    Scanner s(c.model, std::string("R") + c.model);
    EXPECT_EQ(c.answer, s.run(std::string(":t") + c.address).answer);
  }
}

// The illumination control switch, the illumination window's row and the status text answer on
// every model and at every access level; a value they cannot take is refused.
TEST(SimChannelCommands, IlluminationControlWindowAndStatusText) {
  struct Step {
    const char* command;
    bool accepted;
    const char* answer;  // checked when accepted
  };
  const std::vector<Step> steps = {
      {"aic", true, "0"},        {"aic 1", true, ""},
      {"aic", true, "1"},        {"aic 0", true, ""},
      {"aic", true, "0"},        {"aic 2", false, ""},
      {"ily0", true, "0"},       {"ily0 5c3", true, ""},
      {"ily0", true, "5c3"},     {"ily0 fffffffffffffffd", false, ""},
      {"ily0", true, "5c3"},     {"ist ff", true, "ready"},
      {"ist 100", false, ""},    {"ist", false, ""},
      {"pw ", true, ""},         {"pow 0", false, ""},
      {"ist ff", true, "ready"},
  };
  for (const char* model : {"ORVAHALVIK_A", "ORVAMOSKEL", "QUORL_Q4", "ORVAR7A"}) {
    SCOPED_TRACE(model);
    Scanner s(model, std::string("I") + model);
    for (const Step& step : steps) {
      SCOPED_TRACE(step.command);
      const Reply r = s.run(step.command);
      EXPECT_EQ(r.status == 0, step.accepted) << r.answer;
      if (step.accepted) {
        EXPECT_EQ(r.answer, step.answer);
      }
    }
    // Powered off the scanner is in standby.
    s.level(1);
    ASSERT_TRUE(s.ok("pow 0"));
    EXPECT_EQ(s.run("ist ff").answer, "standby");
    ASSERT_TRUE(s.ok("pow 100"));
    EXPECT_EQ(s.run("ist ff").answer, "ready");
  }
}

}  // namespace
