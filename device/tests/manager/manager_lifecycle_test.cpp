// The manager's life-cycle misuse without a monitor service: the exact texts, and a failed start
// that leaves no half-made manager behind.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "device/Manager.h"

namespace {

template <class F>
std::string logicErrorText(F f) {
  try {
    f();
  } catch (const std::logic_error& e) {
    return e.what();
  }
  return "(no std::logic_error)";
}

TEST(ManagerLifecycle, UseWithoutAManagerThrowsTheExactTexts) {
  EXPECT_EQ("ORVA::GetManager(): manager is not initialized -- ORVA::InitManager() succeeded?",
            logicErrorText([] { ORVA::GetManager(); }));
  EXPECT_EQ("ORVA::ExitManager(): manager is not initialized", logicErrorText([] { ORVA::ExitManager(); }));
}

TEST(ManagerLifecycle, AFailedStartLeavesNoManager) {
  // No monitor service is installed in this test's runtime folder: the device list cannot start.
  try {
    ORVA::InitManager();
    ORVA::ExitManager();
    FAIL() << "InitManager succeeded without a monitor service";
  } catch (const std::logic_error& e) {
    FAIL() << e.what();
  } catch (const std::exception& e) {
    EXPECT_STRNE("", e.what());  // the connector's reason
  }
  EXPECT_EQ("ORVA::GetManager(): manager is not initialized -- ORVA::InitManager() succeeded?",
            logicErrorText([] { ORVA::GetManager(); }));
}

}  // namespace
