/*
 * Starts a small helper program and checks what reached it. The helper writes its arguments and
 * inherited descriptors to a file and ends with a chosen exit code, so the tests wait for it, then
 * compare the code and the file.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "orva_test/env.h"
#include "platform/process.h"

namespace platform {

namespace {
std::string readFile(const std::string& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace

TEST(Process, ArgumentsArriveVerbatimAndNoDescriptorIsInherited) {
  // If the child inherited this descriptor, the helper would add an "fd" line and the exact
  // comparison below would fail.
  int leaked = ::open("/dev/null", O_RDONLY);  // not close-on-exec on purpose
  ASSERT_GE(leaked, 0);
  std::string out = orva_test::TestDir() + "/args.txt";
  std::unique_ptr<Process> p;
  ASSERT_EQ(Process::Create(
                {orva_test::BinPath("platform_process_helper"), out, "7", "0", "a b", "\"q\"", "$HOME;x"}, p),
            err::kSuccess);
  ASSERT_TRUE(p->Wait(-1));
  ::close(leaked);
  EXPECT_EQ(p->ExitCode(), 7);
  EXPECT_EQ(readFile(out), "arg " + out + "\narg 7\narg 0\narg a b\narg \"q\"\narg $HOME;x\n");
}

TEST(Process, MissingProgramAndWaitLimit) {
  std::unique_ptr<Process> p;
  EXPECT_EQ(Process::Create({orva_test::TestDir() + "/no-such-program"}, p), err::kFileNotFound);
  EXPECT_EQ(Process::Create({}, p), err::kInvalidParameter);
  ASSERT_EQ(Process::Create(
                {orva_test::BinPath("platform_process_helper"), orva_test::TestDir() + "/x", "0", "3000"}, p),
            err::kSuccess);
  // The helper sleeps for 3000 ms, so 10 ms run out first. The failed wait leaves the process
  // running and able to be waited for again.
  EXPECT_FALSE(p->Wait(10));
  EXPECT_TRUE(p->Wait(-1));
  EXPECT_EQ(p->ExitCode(), 0);
}

}  // namespace platform
