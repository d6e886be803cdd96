/*
 * Checks which folder RuntimeDir picks from the environment and how object names become single
 * file names below it. The first test changes process-wide variables and leaves the last one set.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "orva_test/env.h"
#include "platform/runtime_dir.h"

namespace {

TEST(RuntimeDir, FollowsTheEnvironmentInOrder) {
  std::string own = orva_test::SubDir("own");
  setenv("ORVA_RUNTIME_DIR", own.c_str(), 1);
  EXPECT_EQ(platform::RuntimeDir(), own);

  // Cleared first, so that the next result can only come from XDG_RUNTIME_DIR.
  unsetenv("ORVA_RUNTIME_DIR");
  std::string xdg = orva_test::SubDir("xdg");
  setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
  EXPECT_EQ(platform::RuntimeDir(), xdg + "/orva");
  EXPECT_TRUE(std::filesystem::is_directory(xdg + "/orva"));

  unsetenv("XDG_RUNTIME_DIR");
  std::string tmp = orva_test::SubDir("tmp");
  setenv("TMPDIR", tmp.c_str(), 1);
  EXPECT_EQ(platform::RuntimeDir(), tmp + "/orva-" + std::to_string(getuid()));
}

TEST(RuntimeDir, ObjectNamesNeverBecomePaths) {
  struct Case {
    const char* name;
    const char* file;
  } cases[] = {
      {"Global\\ORVA_123", "Global%5CORVA_123"},
      {"../../etc/passwd", "..%2F..%2Fetc%2Fpasswd"},
      {"..", "%2E."},
      {".", "%2E"},
      {"", "%00"},
      {"C3Enable", "C3Enable"},
  };
  // ".." becomes "%2E." with only its first dot escaped, while the dots of "../../etc/passwd" stay
  // because its slashes become %2F.
  for (const auto& c : cases) EXPECT_EQ(platform::EscapeObjectName(c.name), c.file) << c.name;
  EXPECT_EQ(platform::RuntimeObjectPath("mutex", "a/b"), platform::RuntimeDir() + "/mutex/a%2Fb");
}

}  // namespace
