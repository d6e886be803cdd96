// The simulated R7C family, R7, HALVIK scanners with standby and MOSKEL_ID_V2: the geometry of
// each camera mode their channels use, the clipping window, the flash regions of their blocks,
// the parameter-block values their parts read, and the MTF counts the device-read filter asks for.
#include <gtest/gtest.h>

#include <string>

#include "sim_test/CommandScanner.h"

namespace {

using sim_test::Scanner;

TEST(SimLaterModels, CameraModesGiveTheirGeometry) {
  struct Case {
    const char* model;
    const char* cam;
    const char* geometry;  // "isc ff": width (info line included), height, packet, bus, features, time, x, y
  } cases[] = {
      {"ORVAR7C", "85", "632 640 512 0 850000 20 0 0"},
      {"ORVAR7C", "a9", "808 750 512 0 a90000 40 848 1810"},
      {"ORVAR7C_V2", "8a", "808 1500 512 0 8a0000 25 400 0"},
      {"ORVAR7C_V1", "82", "1260 888 512 0 820000 20 0 0"},
      {"ORVAR7", "8f", "10024 7104 512 0 8f0000 300 0 0"},
      // The optical adjustment: four stripes of 448 rows at the platen's width.
      {"ORVAR7", "83", "5000 1792 512 0 830000 100 0 0"},
      {"HALVIK_12", "84", "1608 1500 512 0 840000 40 0 0"},
      {"HALVIK_3", "80", "3848 2492 512 0 800000 60 0 0"},
      {"MOSKEL_ID_V2", "80", "2600 1944 512 0 800000 60 0 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " cam " + c.cam);
    Scanner s(c.model, "LM1");
    ASSERT_TRUE(s.ok(std::string("cam ") + c.cam));
    EXPECT_EQ(s.run("isc ff").answer, c.geometry);
  }
  Scanner s("ORVAR7C", "LM2");
  EXPECT_FALSE(s.ok("cam 81")) << "not a mode of the R7C channel";
}

// The ten-print modes clip the platen to the window the host sets; the info line comes on top.
TEST(SimLaterModels, HardwareClippingWindow) {
  Scanner s("ORVAR7C", "LM3");
  EXPECT_EQ(s.run("pvm 8c").answer, "0 0 4992 5120 4992 5120");
  ASSERT_TRUE(s.ok("pvm 8c 496 1020 4000 4100"));
  ASSERT_TRUE(s.ok("cam 8c"));
  EXPECT_EQ(s.run("isc ff").answer, "4008 4100 512 0 8c0000 200 496 1020");
  EXPECT_FALSE(s.ok("pvm ac 0 0 2500 2560")) << "wider than the 500 ppi platen";
}

TEST(SimLaterModels, PartsAndBlocksOfTheirChannels) {
  Scanner r7c("ORVAR7C", "LM4");
  const auto& r = r7c.registers();
  EXPECT_EQ(320, r[0xE4] | r[0xE5] << 8) << "the shutter's upper limit";
  EXPECT_EQ(200, r[0xE2] | r[0xE3] << 8) << "the shutter's default";
  EXPECT_EQ(0x40, r[0xF1] & 0x40);
  EXPECT_EQ(r7c.run(":t100000").answer, "80000 1 FPTAB");
  EXPECT_EQ(r7c.run(":t180000").answer, "20000 1 GEOPARAM");
  EXPECT_EQ(r7c.run(":t18000000").answer, "400 1 CAMERA_HEAD");
  // The R7 keeps the defect pixels in half the space and the geometry below them.
  Scanner r7("ORVAR7", "LM5");
  EXPECT_EQ(r7.run(":t100000").answer, "40000 1 FPTAB");
  EXPECT_EQ(r7.run(":t80000").answer, "20000 1 GEOPARAM");
  // Every block reads, erased, at level 1.
  r7.level(1);
  for (const char* read :
       {":r00080000:00000080:", ":r00100000:00000080:", ":r18000200:00000080:", ":r00018000:00000080:"}) {
    SCOPED_TRACE(read);
    auto reply = r7.run(read);
    ASSERT_EQ(reply.status, 0);
    EXPECT_EQ(reply.answer, ":" + std::string(0x80, '\xff'));
  }
  Scanner tir("HALVIK_2", "LM6");
  EXPECT_TRUE(tir.ok("led"));
  EXPECT_EQ(tir.run(":t28800000").answer, "10000 1 GEOPARAM");
  EXPECT_FALSE(tir.ok("lan")) << "no line analyzer";
}

TEST(SimLaterModels, MtfCountsAndClipBounds) {
  Scanner s("ORVAR7C_V2", "LM7");
  EXPECT_EQ(s.run("mtp 20").answer, "3");
  EXPECT_EQ(s.run("mtp 21").answer, "3");
  EXPECT_EQ(s.run("mtp 22").answer, "0");
  EXPECT_EQ(s.run("mtp 23").answer, "-1");
}

TEST(SimLaterModels, MoskelIdV2Identity) {
  Scanner s("MOSKEL_ID_V2", "LM8");
  EXPECT_EQ(s.run("v").answer.compare(0, 5, "V119."), 0);
  EXPECT_EQ(s.run("sn").answer, "LM8");
}

}  // namespace
