#include <gtest/gtest.h>

#include "orva_test/env.h"

int main(int argc, char** argv) {
  // Set up the folders before any test (or static object of a test) reads the environment.
  orva_test::TestDir();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
