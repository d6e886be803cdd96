// The simulated R5B, R5A and QUORL scanners as their channels use them: the frame geometry of each
// camera mode, the channel blocks at their flash addresses, the R5B's factory shift and the
// QUORL's calibration block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sim_test/CommandScanner.h"

namespace {

using sim_test::Scanner;

TEST(SimR5Q4, CameraModesGiveTheGeometryOfTheirChannels) {
  struct Case {
    const char* model;
    const char* cam;
    const char* geometry;  // "isc ff": width (info line included), height, ..., frame time, offsets
  } cases[] = {
      {"ORVAR5B", "cam 80", "1608 1500 512 0 800000 60 0 0"},
      {"ORVAR5B_V96", "cam 84", "1608 1500 512 0 840000 25 0 0"},
      {"ORVAHALVIK_C", "cam 81", "3016 2210 512 0 810000 60 0 0"},
      {"ORVAR5A", "cam 85", "2504 2560 512 0 850000 250 0 0"},
      {"ORVAR5A", "cam 84", "2504 2560 512 0 840000 250 0 0"},
      {"ORVAR5A", "cam 81", "4544 3024 512 0 810000 600 0 0"},
      // No line analyzer: the sensor's own size.
      {"QUORL_Q4", "cam 80", "1280 1024 512 0 800000 33 0 0"},
      {"QUORL_Q4B", "cam 80", "1280 1024 512 0 800000 33 0 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.cam);
    Scanner s(c.model, "R5Q4CAM");
    ASSERT_TRUE(s.ok(c.cam));
    EXPECT_EQ(s.run("isc ff").answer, c.geometry);
  }
}

// Every block the channels keep in flash lies in a region ":t" describes, the production-only
// ones included, and a block can be written and read back at its address.
TEST(SimR5Q4, ChannelBlocksLieInTheirRegions) {
  struct Block {
    const char* model;
    uint32_t address, bytes;
  } blocks[] = {
      {"ORVAR5B", 0x28000000, 131072},  {"ORVAR5B", 0x28800000, 65536},
      {"ORVAR5B", 0x280D0000, 131072},  {"ORVAHALVIK_USB", 0x280D0000, 131072},
      {"ORVAR5A", 0x28000000, 0x80000}, {"ORVAR5A", 0x28800000, 0x6000},
      {"ORVAR5A", 0x28080000, 0x20000},
  };
  for (const Block& b : blocks) {
    SCOPED_TRACE(testing::Message() << b.model << " " << std::hex << b.address);
    Scanner s(b.model, "R5Q4FLASH");
    char command[32];
    std::snprintf(command, sizeof command, ":t%x", b.address);
    const std::string info = s.run(command).answer;
    ASSERT_FALSE(info.empty());
    EXPECT_GE(std::stoul(info, nullptr, 16), b.bytes) << info;
    s.level(4);
    const uint32_t last = b.address + b.bytes - 2;
    std::string write = ":w" + [&] {
      char h[32];
      std::snprintf(h, sizeof h, "%x:2:", last);
      return std::string(h);
    }() + "\x12\x34";
    ASSERT_EQ(s.run(write).status, 0);
    char read[32];
    std::snprintf(read, sizeof read, ":r%x:2:", last);
    EXPECT_EQ(s.run(read).answer, std::string(":\x12\x34"));
  }
}

TEST(SimR5Q4, TheR5BFamilyStartsWithItsFactoryShift) {
  for (const char* model : {"ORVAR5B", "ORVAR5B_V96", "ORVAHALVIK_USB", "ORVAHALVIK_C"}) {
    SCOPED_TRACE(model);
    Scanner s(model, "R5Q4SHIFT");
    EXPECT_EQ(s.run("oy0").answer, "40");
    ASSERT_TRUE(s.ok("oy0 5e"));
    EXPECT_EQ(s.run("oy0").answer, "5e");
  }
  Scanner other("ORVAR5A", "R5Q4SHIFT2");
  EXPECT_EQ(other.run("oy0").answer, "0");
}

// The untagged calibration block, one byte a word, until the host writes its own.
TEST(SimR5Q4, QuorlHoldsItsCalibrationBlock) {
  Scanner s("QUORL_Q4", "R5Q4CAL");
  s.level(1);
  // kpr takes hexadecimal addresses: 0x54 is byte 84.
  auto at = [&](uint32_t offset) {
    uint32_t bits = 0;
    for (uint32_t i = 0; i < 4; ++i) {
      char command[24];
      std::snprintf(command, sizeof command, "kpr %x", offset + i);
      bits |= (std::stoul(s.run(command).answer, nullptr, 16) & 0xFF) << (8 * i);
    }
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  };
  EXPECT_FLOAT_EQ(at(84), -65.880119f);
  EXPECT_FLOAT_EQ(at(96), 808.82568f);
  EXPECT_FLOAT_EQ(at(270), 0.14f);
  EXPECT_EQ(s.run("kpr 200").answer, "ffffffff");  // the option memory beyond it starts erased
  s.level(4);
  ASSERT_TRUE(s.ok("kpw 54 7"));
  EXPECT_EQ(s.run("kpr 54").answer, "7");
  Scanner r5a("ORVAR5A", "R5Q4CAL2");
  r5a.level(1);
  EXPECT_EQ(r5a.run("kpr 54").answer, "ffffffff");
}

}  // namespace
