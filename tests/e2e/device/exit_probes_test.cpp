// Processes that end with the manager running while their monitor meets a callback, the service
// or a forked child: each ends on its own within a few seconds, cleanly, and leaves the chain
// working for the processes around it.
#include <signal.h>

#include <chrono>
#include <cstring>
#include <sstream>

#include "chain.h"
#include "orva_test/env.h"
#include "platform/service_control.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Case {
  const char* name;
  const char* probeCase;
  // What the probe's output starts with, and a line it holds further on.
  const char* out;
  const char* line;
  int plugged;  // scanners the probe plugged
};

// A fork case's first line, followed by the child's time in milliseconds.
const char kChildEnded[] = "child ended with 0 after ";

const Case kCases[] = {
    {"CallbackBlockedOnAMutexThatExitHolds", "blocked-callback", "exit point ", "", 1},
    {"ExitFromTheFirstCountCallback", "exit-in-callback", "exit point ", "", 1},
    // The list's bookkeeping for the stop at exit is free while a monitor stops.
    {"CallbackDestroysAListWhileExitStops", "list-gone-in-callback", "exit point ", "", 1},
    {"ServiceStoppedBeforeMainReturns", "service-stopped", "exit point ", "", 0},
    // The child's exit leaves the parent's monitor listening: the parent sees the scanner it
    // plugged after the child ended.
    {"ForkedChildCallsExit", "fork-child", kChildEnded, "\nseen\n", 1},
    // Nor does the child's own teardown of what it inherited, which ends at once.
    {"ForkedChildCallsExitManager", "fork-child-exit-manager", kChildEnded, "\nseen\n", 1},
    {"ForkedChildDeletesTheManager", "fork-child-deletes-manager", kChildEnded, "\nseen\n", 1},
    {"ForkedChildDeletesAList", "fork-child-deletes-list", kChildEnded, "\nseen\n", 1},
    // Nor the parent's scanner, open or streaming through the manager's list.
    {"ForkedChildCallsExitManagerWhileAScannerIsOpen", "fork-child-exit-manager-open", kChildEnded,
     "\nscanner works\nseen\n", 2},
    {"ForkedChildDeletesTheManagerWhileAScannerStreams", "fork-child-deletes-manager-streaming", kChildEnded,
     "\nscanner works\nseen\n", 2},
    // Nor a fork that comes while the parent's list delivers a count callback, whose thread the
    // child does not have and whose hold on the list the child's copy keeps, or from that callback.
    {"ForkedInADeliveryChildCallsExitManager", "fork-in-delivery-exit-manager", kChildEnded, "\nseen\n", 2},
    {"ForkedInADeliveryChildCallsExitManagerWhileAScannerStreams", "fork-in-delivery-exit-manager-streaming",
     kChildEnded, "\nscanner works\nseen\n", 3},
    {"ForkedInACallbackChildCallsExitManager", "fork-in-callback-exit-manager", kChildEnded, "\nseen\n", 2},
};

class ExitProbes : public device_e2e::Chain, public ::testing::WithParamInterface<Case> {
 protected:
  void TearDown() override {
    resumeService();
    Chain::TearDown();
  }
  // A stopped service would stop the chain's own teardown.
  void resumeService() {
    std::unique_ptr<platform::svc::ServiceManager> scm;
    std::unique_ptr<platform::svc::Service> service;
    platform::svc::ServiceStatus status;
    if (platform::svc::ServiceManager::Open(scm) == 0 &&
        scm->OpenService("UnifiedDeviceMonitor", service) == 0 && service->QueryStatus(status) == 0 &&
        status.processId > 0)
      ::kill(status.processId, SIGCONT);
  }
};

// The probe's "exit point N" line, in steady-clock nanoseconds; 0 when it printed none.
long long exitPoint(const std::string& out) {
  std::istringstream in(out);
  std::string line;
  const std::string prefix = "exit point ";
  while (std::getline(in, line))
    if (line.compare(0, prefix.size(), prefix) == 0) return std::stoll(line.substr(prefix.size()));
  return 0;
}

TEST_P(ExitProbes, TheProcessEndsSoonAndCleanly) {
  const Case& c = GetParam();
  std::string out, err;
  // A process that hangs is ended by the bound, which a sound one never meets.
  int code = Run(
      {"timeout", "-k", "5", "60", orva_test::BinPath("e2e_exit_probe"), c.probeCase, "HALVIK_12", "EXP001"},
      &out, &err);
  auto ended = Clock::now();
  resumeService();
  EXPECT_EQ(0, code) << out << err;
  EXPECT_EQ("", err);
  EXPECT_EQ(0u, out.find(c.out)) << out;
  EXPECT_NE(std::string::npos, out.find(c.line)) << out;
  long long at = exitPoint(out);
  ASSERT_NE(0, at) << out;
  auto took = ended - Clock::time_point(std::chrono::nanoseconds(at));
  // A bounded stop at exit takes about a second; waiting for a service or a thread takes longer.
  EXPECT_LT(took, std::chrono::seconds(4))
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  // A forked child waits for no thread of its parent's either.
  if (std::string(c.out) == kChildEnded && out.find(c.out) == 0) {
    EXPECT_LT(std::stoll(out.substr(std::strlen(c.out))), 4000) << out;
  }
  // The chain serves the next process.
  Manager();
  Plug("HALVIK_12", "EXQ001");
  EXPECT_TRUE(WaitForCount(c.plugged + 1));
}

INSTANTIATE_TEST_SUITE_P(Device, ExitProbes, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
