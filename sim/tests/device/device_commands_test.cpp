/*
 * Sends the simulated scanner its device commands as text and checks the status and answer of
 * power, identity, memory, flash and restart commands. A scanner is made from a model and a
 * serial, and its access level is raised with level() before the privileged commands; many of
 * these are first tried too low to see them refused. Stored values are checked by letting the
 * scanner go out of scope and opening the same serial again. The block around the first scanner is
 * therefore part of the test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/AccessWords.h"
#include "sim/usb_scanner.h"
#include "sim_test/CommandScanner.h"

namespace {

using sim_test::Reply;
using sim_test::Scanner;

TEST(SimDeviceCommands, PowerOnValuesAndLevels) {
  struct Case {
    const char* model;
    const char* onValue;
  } cases[] = {{"HALVIK_12", "1ff"},
               {"HALVIK_3", "1ff"},
               {"HALVIK_2", "100"},
               {"HALVIK_OEM", "100"},
               {"MOSKEL", "100"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    Scanner s(c.model, std::string("P") + c.model);
    EXPECT_EQ(c.onValue, s.run("pow").answer);
    Reply refused = s.run("pow 0");
    EXPECT_NE(0, refused.status);
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix "#ERR".
    EXPECT_EQ(0u, refused.answer.rfind("#ERR", 0));
    s.level(1);
    // Makes the status register non-zero, so that the 0 read after powering on proves it was
    // cleared.
    EXPECT_EQ(0, s.run("ds 5").status);
    EXPECT_EQ(0, s.run("pow 0").status);
    EXPECT_EQ("0", s.run("pow").answer);
    EXPECT_EQ(0, s.run("pow 100").status);
    // The answer is the model's own on value, not the argument: HALVIK_12 takes "pow 100" and
    // reads back "1ff".
    EXPECT_EQ(c.onValue, s.run("pow").answer);
    // Powering on starts with a cleared status register.
    EXPECT_EQ("0", s.run("ds").answer);
  }
}

TEST(SimDeviceCommands, WriterStyleAndStoredIdentity) {
  {
    Scanner h("HALVIK_2", "W1");
    h.level(4);
    EXPECT_NE(0, h.run("mda 2025031008").status);  // this model writes with "!"
    EXPECT_EQ(0, h.run("!mda 2025031008").status);
    EXPECT_EQ(0, h.run("!sda 2026123123").status);
    EXPECT_EQ(0, h.run("did 0000abcd").status);
    EXPECT_NE(0, h.run("!mda 20250310").status);  // not ten digits
    // The refused write below must also leave the identity alone, which the reopened scanner shows
    // by still answering "0000abcd".
    h.level(0);
    EXPECT_NE(0, h.run("did 00000001").status);
  }
  Scanner again("HALVIK_2", "W1");
  EXPECT_EQ("2025031008", again.run("mda").answer);
  EXPECT_EQ("2026123123", again.run("sda").answer);
  EXPECT_EQ("0000abcd", again.run("did").answer);
  Scanner other("MOSKEL", "W2");
  other.level(4);
  EXPECT_NE(0, other.run("!mda 2025031008").status);
  EXPECT_EQ(0, other.run("mda 2025031008").status);
}

TEST(SimDeviceCommands, WordMemoryAndFram) {
  const std::string guard = access_words::Get(access_words::Secret::FramGuard);
  {
    Scanner s("HALVIK_3", "M1");
    EXPECT_NE(0, s.run("kpr 40").status);  // level 1 needed
    s.level(1);
    EXPECT_EQ("ffffffff", s.run("kpr 40").answer);
    EXPECT_NE(0, s.run("kpw 40 12345678").status);  // level 4 needed
    s.level(4);
    EXPECT_EQ(0, s.run("kpw 40 12345678").status);
    // The level is already 4 here, so it is the guard word that decides between this line and the
    // next.
    EXPECT_NE(0, s.run("spw 00000000 1 5").status);
    EXPECT_EQ(0, s.run("spw " + guard + " 1 5").status);
    for (const auto& line : s.log) EXPECT_EQ(std::string::npos, line.find(guard)) << line;
  }
  Scanner again("HALVIK_3", "M1");
  again.level(1);
  EXPECT_EQ("12345678", again.run("kpr 40").answer);
  EXPECT_EQ("5", again.run("spr 1").answer);
  // A cell never written reads 0 here, whereas an unwritten "kpr" word reads ffffffff.
  EXPECT_EQ("0", again.run("spr 2").answer);
  Scanner noFram("HALVIK_12", "M2");
  EXPECT_NE(0, noFram.run("spr 0").status);
}

TEST(SimDeviceCommands, FlashWriteReadEraseKeepsRawBytes) {
  // The bytes a text command would lose at its end: NUL, CR, LF.
  std::string data = "ab:c";
  // The length is given because a plain C string would end at the NUL. With the colon in "ab:c"
  // the data has 7 bytes, and only the announced count can tell where it ends.
  data += std::string("\x00\r\n", 3);
  {
    Scanner s("HALVIK_2", "F1");
    EXPECT_NE(0, s.run(":w80000:7:" + data).status);  // level 4 needed
    s.level(4);
    EXPECT_EQ(0, s.run(":w80000:7:" + data).status);
    EXPECT_EQ(0, s.run(":w00080010:00000002:zz").status);
    EXPECT_NE(0, s.run(":w80020:4:abc").status);  // fewer bytes than announced
    // Counts are hexadecimal, so 12 asks for 18 bytes: the 7 written, 9 still erased, and "zz" at
    // 80010.
    EXPECT_EQ(":" + data + std::string(9, '\xff') + "zz", s.run(":r80000:12:").answer);
    EXPECT_NE(std::string::npos, s.log.back().find(":r80000:12:"));
  }
  Scanner s("HALVIK_2", "F1");
  s.level(1);
  EXPECT_EQ(":" + data, s.run(":r00080000:00000007:").answer);
  EXPECT_NE(0, s.run(":c80000:20000:").status);
  s.level(4);
  EXPECT_EQ(0, s.run(":c80000:20000:").status);
  // Busy for a while, then done.
  EXPECT_NE('0', s.run(":s").answer.at(0));
  std::string last;
  // The erase runs on after its command returns, so the flash is read only once ":s" reports
  // ready. 200 polls with 20 ms pauses allow it at least 4 seconds.
  for (int i = 0; i < 200 && last != "0 ready"; ++i) {
    last = s.run(":s").answer;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ("0 ready", last);
  EXPECT_EQ(":" + std::string(7, '\xff'), s.run(":r80000:7:").answer);
  EXPECT_EQ("20000 1 HALVIK_USER", s.run(":t00080000").answer);
  EXPECT_EQ("0 OK", s.run("J0").answer);
  for (const auto& line : s.log) EXPECT_EQ(std::string::npos, line.find("zz")) << line;
}

TEST(SimDeviceCommands, RestartSwitchesFirmwareInPlaceWithoutABus) {
  Scanner s("HALVIK_2", "R1");
  EXPECT_NE(0, s.run("hwr 11").status);
  s.level(4);
  EXPECT_NE(0, s.run("hwr 12").status);
  EXPECT_EQ(0, s.run("hwr 11").status);
  EXPECT_EQ("V200.25 BOOT", s.run("v").answer);
  EXPECT_EQ("R1", s.run("sn").answer);
  EXPECT_NE(0, s.run("hwr 10").status);  // the restart dropped the level
  s.level(4);
  EXPECT_EQ(0, s.run("hwr 55").status);
  EXPECT_EQ("V200.25", s.run("v").answer);
  // Starts as true, so the final check passes only if the hook really ran and was given false.
  bool boot = true;
  s.usb->context().device.restart = [&](bool b) { boot = b; };
  s.level(4);
  EXPECT_EQ(0, s.run("hwr 10").status);
  EXPECT_FALSE(boot);
}

}  // namespace
