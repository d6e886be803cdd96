#pragma once
// For a test binary whose cases depend on state the process keeps once and for good (what is
// read or reported once per process by design): run with more than one case chosen, it runs none
// and says so, instead of failing cases for what an earlier case left. ctest runs one case per
// process; by hand, choose one with --gtest_filter. Use at namespace scope:
//   [[maybe_unused]] const bool kOneCase = orva_test::OneCasePerProcess("what is kept once");
namespace orva_test {

bool OneCasePerProcess(const char* reason);

}  // namespace orva_test
