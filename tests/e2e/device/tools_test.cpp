// Our own tools as a user meets them: --help answers, a bad command line is refused, a listing
// that could not read its scanners says so and fails, and an empty one says why it is empty.
#include <string>
#include <vector>

#include "chain.h"
#include "orva_test/env.h"

namespace device_e2e {
namespace {

TEST_F(Chain, ToolsAnswerHelpAndRefuseABadCommandLine) {
  struct Case {
    const char* program;
    std::vector<std::string> bad;
  };
  const Case cases[] = {
      {"orva-list-devices", {"--bogus"}}, {"orva-devhost", {"--bogus"}},   {"orva-sc", {"bogus", "NAME"}},
      {"orva-trace-listen", {"--bogus"}}, {"orva-trace-write", {"bogus"}},
  };
  for (const Case& c : cases) {
    const std::string program = orva_test::BinPath(c.program);
    std::string out, err;
    EXPECT_EQ(0, Run({program, "--help"}, &out, &err)) << c.program;
    EXPECT_EQ(0u, out.find(std::string("usage: ") + c.program)) << c.program << ": " << out;
    std::vector<std::string> bad = {program};
    bad.insert(bad.end(), c.bad.begin(), c.bad.end());
    EXPECT_EQ(2, Run(bad, &out, &err)) << c.program;
    EXPECT_FALSE(err.empty()) << c.program;
  }
}

TEST_F(Chain, ListingFailsWithTheReasonWhenTheScannersCannotBeRead) {
  Plug("HALVIK_2", "TOOLS001");
  Plug("MOSKEL", "TOOLS002");
  const std::string list = orva_test::BinPath("orva-list-devices");
  std::string out, err;
  ASSERT_TRUE(Eventually([&] {
    return Run({list}, &out, &err) == 0 && out.find("tools001") != std::string::npos &&
           out.find("tools002") != std::string::npos;
  })) << out
      << err;
  EXPECT_EQ("", err);
  // The HALVIK stops answering: its readings fail, the MOSKEL's still print.
  ASSERT_EQ(0, Run({orva_test::BinPath("orva-devhost"), "ctl", "fault", "TOOLS001", "xact", "--endpoint",
                    "any", "--count", "100000"}));
  EXPECT_EQ(1, Run({list}, &out, &err)) << out;
  EXPECT_NE(std::string::npos, out.find("tools002")) << out;
  EXPECT_NE(std::string::npos, err.find("orva-list-devices: scanner [")) << err;
}

// No scanner because none is plugged, and none because orva-devhost is not running: only the
// second says so, on standard error, and neither is a failure of the listing.
TEST_F(Chain, AnEmptyListingTellsWhenDevhostIsNotRunning) {
  const std::string list = orva_test::BinPath("orva-list-devices");
  std::string out, err;
  EXPECT_EQ(0, Run({list}, &out, &err));
  EXPECT_EQ("0 scanner(s)\n", out);
  EXPECT_EQ("", err);
  daemon_.reset();
  EXPECT_EQ(0, Run({list}, &out, &err));
  EXPECT_EQ("0 scanner(s)\n", out);
  EXPECT_EQ("orva-list-devices: orva-devhost is not running: no scanner can be seen\n", err);
}

}  // namespace
}  // namespace device_e2e
