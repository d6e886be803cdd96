#include <gtest/gtest.h>

#include "orva_test/env.h"

namespace {

// Each test after the first in one process gets a fresh folder, so none sees what another left.
class FolderPerTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    if (started_++ > 0) orva_test::StartNextTest();
  }
  int started_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // Set up the folders before any test (or static object of a test) reads the environment.
  orva_test::TestDir();
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new FolderPerTest);
  return RUN_ALL_TESTS();
}
