#include "orva_test/one_case_per_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace orva_test {
namespace {

class OneCase : public ::testing::EmptyTestEventListener {
 public:
  explicit OneCase(const char* reason) : reason_(reason) {}
  // The cases to run are known once the filter has been applied, before the first case starts.
  void OnTestProgramStart(const ::testing::UnitTest& unit) override {
    if (unit.test_to_run_count() <= 1) return;
    std::fprintf(stderr,
                 "This test binary runs one test case per process (%s); %d cases were chosen. Run it "
                 "through ctest, or choose one case with --gtest_filter=SUITE.CASE.\n",
                 reason_.c_str(), unit.test_to_run_count());
    std::fflush(stderr);
    std::exit(1);
  }

 private:
  std::string reason_;
};

}  // namespace

bool OneCasePerProcess(const char* reason) {
  ::testing::UnitTest::GetInstance()->listeners().Append(new OneCase(reason));
  return true;
}

}  // namespace orva_test
