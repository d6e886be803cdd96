// The version the normal firmware reports is the one its programmed image carries: it follows a
// firmware update, survives a plug cycle, and the boot firmware keeps its own.
#include <cstdio>

#include "sim_test/CommandScanner.h"

namespace {

using sim_test::Scanner;

struct Case {
  const char* name;
  std::string image;     // what is programmed into the firmware block
  std::string expected;  // "v" of the normal firmware afterwards
};

std::string filler(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 3);
  return s;
}

TEST(SimFirmwareVersion, NormalFirmwareReportsTheVersionOfItsProgrammedImage) {
  using namespace std::string_literals;
  const Case cases[] = {
      {"an image carrying its version text", filler(300) + "V130.70\0"s + filler(40), "V130.70"},
      {"an image without a version text", filler(600), "V130.62"},
      {"the text of another major version", filler(10) + "V131.70\0"s + filler(10), "V130.62"},
      {"a version text that does not end there", "V130.70b\0"s + filler(10), "V130.62"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string serial = "FV" + std::to_string(n++);
    {
      Scanner s("HALVIK_12", serial);
      EXPECT_EQ("V130.62", s.run("v").answer);
      s.level(4);
      ASSERT_EQ(0, s.run("hwr 11").status);
      s.level(4);
      ASSERT_EQ(0, s.run(":c80000:20000:").status);
      // In pieces of 128 bytes, as the host writes them.
      for (size_t at = 0; at < c.image.size(); at += 128) {
        const std::string piece = c.image.substr(at, 128);
        char header[32];
        std::snprintf(header, sizeof header, ":w%zx:%zx:", 0x80000 + at, piece.size());
        ASSERT_EQ(0, s.run(header + piece).status) << at;
      }
      // The boot firmware's version is its own, whatever the block holds.
      EXPECT_EQ("V130.62 BOOT", s.run("v").answer);
      s.level(4);
      ASSERT_EQ(0, s.run("hwr 10").status);
      EXPECT_EQ(c.expected, s.run("v").answer);
    }
    Scanner again("HALVIK_12", serial);
    EXPECT_EQ(c.expected, again.run("v").answer);
  }
}

}  // namespace
