// The updater started with no scanner and the scanner plugged just after: however the arrival
// falls against the run, the program ends with its own code (updated, or no device found),
// never with an abort while the process ends with the manager still running.
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "orva_test/env.h"
#include "updater_chain.h"

namespace {

using updater_e2e::UpdaterChain;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ArrivalAtStart : public UpdaterChain {};

TEST_F(ArrivalAtStart, ScannerPluggedJustAfterTheStartEndsWithTheRunsCode) {
  const std::string package = StandardPackage(WriteFiles(), 130, "130.70");
  const std::string errPath = orva_test::TestDir() + "/arrival.err";
  for (int run = 0; run < 4; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::string serial = "FA000" + std::to_string(run);
    const pid_t updater = StartUpdater({"/p:" + package}, errPath);
    ASSERT_GT(updater, 0);
    // Not a wait for anything: the arrival is meant to fall early in the run.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Plug("HALVIK_12", serial);
    int status = 0;
    ASSERT_EQ(updater, ::waitpid(updater, &status, 0));
    const std::string err = readFile(errPath);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status) << "\n" << err;
    const int code = WEXITSTATUS(status);
    EXPECT_TRUE(code == 0 || code == 2) << code << "\n" << err;
    Unplug(serial);
    ASSERT_TRUE(WaitForCount(0));
  }
}

}  // namespace
