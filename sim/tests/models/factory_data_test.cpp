// What a KA scanner leaves the factory with: its stored blocks read back through the flash commands
// as the host's channel memory sees them, stored once (a block the host erased stays erased after a
// replug), the defect correction on at power-on, and the palm camera's EEPROM description.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "foundation/AccessWords.h"
#include "sim/factory_data.h"
#include "sim/models.h"
#include "sim_test/CommandScanner.h"

namespace {

using sim_test::Scanner;

// count bytes from address, with each 16-bit word's bytes the other way round, as the host's
// block transport turns the flash's words into its own byte order.
std::vector<uint8_t> hostRead(Scanner& s, uint32_t address, uint32_t count) {
  std::vector<uint8_t> bytes;
  for (uint32_t at = 0; at < count; at += 128) {
    char command[40];
    std::snprintf(command, sizeof command, ":r%x:%x:", address + at, std::min(128u, count - at));
    const std::string answer = s.run(command).answer;
    EXPECT_EQ(answer[0], ':');
    bytes.insert(bytes.end(), answer.begin() + 1, answer.end());
  }
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
  return bytes;
}

std::vector<uint8_t> untagged(const char* model, const char* region) {
  for (const sim::FactoryBlock& b : sim::FactoryDataOf(*sim::FindModel(model)).blocks)
    if (std::string(b.region) == region && b.tag == 0) return b.data;
  return {};
}

TEST(SimFactoryData, KABlocksReadBackAtTheirAddresses) {
  struct Case {
    const char* model;
    const char* region;
    uint32_t address;
  } cases[] = {{"ORVAR7A", "FPTAB", 0x28000000},
               {"ORVAR7A", "GEOPARAM", 0x28800000},
               {"ORVAR7B", "FPTAB", 0x28000000},
               {"ORVAR7B_V91", "FPTAB", 0x28000000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.region);
    const std::vector<uint8_t> data = untagged(c.model, c.region);
    ASSERT_FALSE(data.empty());
    Scanner s(c.model, std::string("FAC") + c.model);
    s.level(1);
    EXPECT_EQ(hostRead(s, c.address, static_cast<uint32_t>(data.size())), data);
  }
  // The defect-pixel programs end with their end word; the finger camera's table has a row of
  // four words per object row.
  const std::vector<uint8_t> program = untagged("ORVAR7A", "FPTAB");
  ASSERT_GE(program.size(), 2u);
  EXPECT_EQ(program[program.size() - 2] | program.back(), 0);
  EXPECT_EQ(untagged("ORVAR7A", "GEOPARAM").size(), 1500u * 8);
}

TEST(SimFactoryData, ThePalmProgramsAreTaggedEntriesOfTheEeprom) {
  Scanner s("ORVAR7A", "FACEE");
  EXPECT_EQ(s.run(":t18000000").answer, "4000 0 EEPROM");
  s.level(1);
  const std::vector<uint8_t> head = hostRead(s, 0x18000000, 12);
  // The first entry's header: length, tag, CRC, most significant byte first.
  const uint32_t tag = uint32_t(head[4]) << 24 | uint32_t(head[5]) << 16 | uint32_t(head[6]) << 8 | head[7];
  EXPECT_EQ(tag, 0x4450504Cu);  // DPPL
}

TEST(SimFactoryData, StoredOnceAndTheCorrectionOnAtEveryPowerOn) {
  {
    Scanner s("ORVAR7B", "FACONCE");
    EXPECT_EQ(s.run("fpc").answer, "1");
    s.level(4);
    ASSERT_TRUE(s.ok(":c28000000:0:"));
    s.level(4);
    ASSERT_TRUE(s.ok("fpc 0"));
  }
  Scanner again("ORVAR7B", "FACONCE");
  EXPECT_EQ(again.run("fpc").answer, "1");
  again.level(1);
  EXPECT_EQ(hostRead(again, 0x28000000, 4), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
  // A model without factory data keeps its flash erased and its correction off.
  Scanner other("HALVIK_2", "FACNONE");
  EXPECT_EQ(other.run("fpc").answer, "0");
}

}  // namespace
