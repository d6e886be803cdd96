// A process that ends with the manager still running while a scanner arrives: it ends cleanly,
// whether the arrival still reached its device list or not.
#include "chain.h"
#include "orva_test/env.h"

namespace {

class ExitArrival : public device_e2e::Chain {};

TEST_F(ExitArrival, ProcessEndingWithTheManagerRunningEndsCleanly) {
  std::string out, err;
  EXPECT_EQ(0, Run({orva_test::BinPath("e2e_exit_probe"), "HALVIK_12", "EXA001"}, &out, &err)) << err;
  EXPECT_TRUE(out == "seen\n" || out == "not seen\n") << out;
  EXPECT_EQ("", err);
  // The scanner did arrive: a manager that lives on sees it.
  EXPECT_TRUE(WaitForCount(1));
}

}  // namespace
