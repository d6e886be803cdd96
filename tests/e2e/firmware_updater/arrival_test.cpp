// The updater started with no scanner and the scanner plugged just after: however the arrival
// falls against the run, the program ends with its own code (updated, or no device found),
// never with an abort while the process ends with the manager still running.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "orva_test/env.h"
#include "updater_chain.h"

namespace {

using device_e2e::Eventually;
using updater_e2e::UpdaterChain;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ArrivalAtStart : public UpdaterChain {};

TEST_F(ArrivalAtStart, ScannerPluggedJustAfterTheStartEndsWithTheRunsCode) {
  const std::string errPath = orva_test::TestDir() + "/arrival.err";
  struct Case {
    const char* name;
    std::function<void()> beforePlug;
    std::vector<int> codes;  // what the run may end with
  };
  const Case cases[] = {
      // Not a wait for anything: the arrival is meant to fall early in the run.
      {"50 ms after the start", [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }, {0, 2}},
      // The run has found no scanner and ends: the arrival falls while the process ends.
      {"as the run reports that it found none",
       [&] {
         EXPECT_TRUE(
             Eventually([&] { return readFile(errPath).find("No device found") != std::string::npos; }));
       },
       {2}},
  };
  const std::string package = StandardPackage(WriteFiles(), 130, "130.70");
  int run = 0;
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string serial = "FA000" + std::to_string(run++);
      std::remove(errPath.c_str());
      const pid_t updater = StartUpdater({"/p:" + package}, errPath);
      ASSERT_GT(updater, 0);
      c.beforePlug();
      Plug("HALVIK_12", serial);
      int status = 0;
      ASSERT_EQ(updater, ::waitpid(updater, &status, 0));
      const std::string err = readFile(errPath);
      ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status) << "\n" << err;
      const int code = WEXITSTATUS(status);
      EXPECT_NE(c.codes.end(), std::find(c.codes.begin(), c.codes.end(), code)) << code << "\n" << err;
      Unplug(serial);
      ASSERT_TRUE(WaitForCount(0));
    }
  }
}

}  // namespace
