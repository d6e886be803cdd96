/*
 * Checks that stored values come back through a second StateFile on the same path, that the parser
 * refuses malformed text with an error, and that a damaged file is kept under a .bad name while
 * the object stays usable.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "orva_test/env.h"
#include "sim/state_file.h"

namespace {

TEST(StateFile, KeptAcrossInstances) {
  std::string path = sim::StatePathForSerial("S77");
  {
    sim::StateFile f(path);
    EXPECT_FALSE(f.GetText("sn"));
    EXPECT_TRUE(f.SetText("sn", "ABC"));
    EXPECT_TRUE(f.Set("fram", {0, 0xFF, 0x10}));
    EXPECT_FALSE(f.Set("bad key", {1}));
  }
  sim::StateFile again(path);
  EXPECT_EQ(again.GetText("sn"), std::optional<std::string>("ABC"));
  EXPECT_EQ(again.Get("fram"), std::optional<std::vector<uint8_t>>({0, 0xFF, 0x10}));
}

// A key followed by a blank and nothing else has an empty value and passes, while a key without
// the blank is refused, as are an odd count of hex digits and a repeated key.
TEST(StateFile, ParserRefusesDamage) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"orva-sim-state 1\n", true},
      {"orva-sim-state 1\nsn 4142\n\nx.y-z_ \n", true},
      {"orva-sim-state 2\n", false},
      {"", false},
      {"orva-sim-state 1\nsn 414\n", false},
      {"orva-sim-state 1\nsn 41zz\n", false},
      {"orva-sim-state 1\nsn 41\nsn 42\n", false},
      {"orva-sim-state 1\nno-value\n", false},
      {"orva-sim-state 1\nbad/key 41\n", false},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(sim::ParseState(c.text, &error).has_value(), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(StateFile, ADamagedFileIsKeptAside) {
  std::string path = orva_test::SubDir("state") + "/x.state";
  std::ofstream(path) << "garbage";
  sim::StateFile f(path);
  EXPECT_FALSE(f.LoadError().empty());
  EXPECT_TRUE(std::filesystem::exists(path + ".bad"));
  EXPECT_TRUE(f.SetText("sn", "NEW"));
  // A second object reads the file while f still exists, so the value has to be on disk once
  // SetText returns.
  EXPECT_EQ(sim::StateFile(path).GetText("sn"), std::optional<std::string>("NEW"));
}

}  // namespace
