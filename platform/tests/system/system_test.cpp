// Computer name, folders, clocks, thread ids and paths.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "orva_test/env.h"
#include "platform/clock.h"
#include "platform/computer_name.h"
#include "platform/known_folders.h"
#include "platform/module_path.h"
#include "platform/thread_id.h"

namespace {

// Sets an environment variable for one scope, restoring the old value.
class ScopedEnv {
 public:
  // A null value removes the variable for the scope.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    // Kept apart from the text, because a variable that was set but empty must come back as empty
    // and not as unset.
    had_ = old != nullptr;
    // Copied before the change below, since setenv and unsetenv may invalidate the pointer getenv
    // returned.
    if (had_) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // Guards in one scope end in reverse order, so two for the same variable unwind correctly: the
  // inner restores the outer's value, the outer the original.
  ~ScopedEnv() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

// The name is the part before the first dot, and it must have 1 to 15 characters.
// "short.lab.example.org" has 21 but yields "short"; "sixteen-chars-xx.lab" fails because its
// first part has 16; ".example" leaves nothing.
TEST(ComputerName, FifteenCharacterRule) {
  struct Case {
    const char* host;
    bool ok;
    const char* name;
  } cases[] = {
      {"ws17", true, "ws17"},
      {"ABCDEFGHIJKLMNO", true, "ABCDEFGHIJKLMNO"},
      {"ABCDEFGHIJKLMNOP", false, ""},
      {"short.lab.example.org", true, "short"},
      {"sixteen-chars-xx.lab", false, ""},
      {"", false, ""},
      {".example", false, ""},
  };
  for (const Case& c : cases) {
    // A failing call must leave the caller's string as it was.
    std::string name = "unchanged";
    EXPECT_EQ(platform::ComputerNameFromHostName(c.host, &name), c.ok) << c.host;
    EXPECT_EQ(name, c.ok ? c.name : "unchanged") << c.host;
  }
}

TEST(ComputerName, SettingTakesThePlaceOfTheHostName) {
  std::string name;
  {
    ScopedEnv e("ORVA_COMPUTER_NAME", "BENCH-PC");
    ASSERT_TRUE(platform::GetComputerName(&name));
    EXPECT_EQ(name, "BENCH-PC");
  }
  {
    // At 21 characters the setting is too long. The call fails; it neither cuts the name nor falls
    // back to the host name.
    ScopedEnv e("ORVA_COMPUTER_NAME", "a-name-longer-than-15");
    name = "kept";
    EXPECT_FALSE(platform::GetComputerName(&name));
    EXPECT_EQ(name, "kept");
  }
}

TEST(KnownFolders, MapToTheXdgFolders) {
  const std::string root = orva_test::TestDir();
  std::string p;
  ASSERT_TRUE(platform::GetKnownFolderPath(platform::KnownFolder::UserAppData, &p));
  EXPECT_EQ(p, root + "/home/.config");
  ASSERT_TRUE(platform::GetKnownFolderPath(platform::KnownFolder::CommonAppData, &p));
  EXPECT_EQ(p, root + "/etc/xdg");
  ASSERT_TRUE(platform::GetKnownFolderPath(platform::KnownFolder::Windows, &p));
  EXPECT_EQ(p, root + "/usr/share/orva");
}

TEST(KnownFolders, FallbacksAndSetting) {
  const std::string root = orva_test::TestDir();
  std::string p;
  {
    ScopedEnv x("XDG_CONFIG_HOME", nullptr);
    ASSERT_TRUE(platform::GetKnownFolderPath(platform::KnownFolder::UserAppData, &p));
    EXPECT_EQ(p, root + "/home/.config");
    // With XDG_CONFIG_HOME still unset by the guard above, there is nothing left to build the path
    // from.
    ScopedEnv h("HOME", nullptr);
    EXPECT_FALSE(platform::GetKnownFolderPath(platform::KnownFolder::UserAppData, &p));
  }
  {
    // A relative path in XDG_CONFIG_HOME is passed over in favour of HOME, whose trailing slash
    // does not show up doubled in the result.
    ScopedEnv x("XDG_CONFIG_HOME", "relative/ignored");
    ScopedEnv h("HOME", "/srv/user/");
    ASSERT_TRUE(platform::GetKnownFolderPath(platform::KnownFolder::UserAppData, &p));
    EXPECT_EQ(p, "/srv/user/.config");
  }
  {
    // The first absolute entry wins, without its trailing slash: "rel" is skipped, "/opt/conf/" is
    // taken and "/etc/other" is not reached.
    ScopedEnv d("XDG_CONFIG_DIRS", "rel:/opt/conf/:/etc/other");
    ASSERT_TRUE(platform::GetKnownFolderPath(platform::KnownFolder::CommonAppData, &p));
    EXPECT_EQ(p, "/opt/conf");
    ScopedEnv none("XDG_CONFIG_DIRS", nullptr);
    ASSERT_TRUE(platform::GetKnownFolderPath(platform::KnownFolder::CommonAppData, &p));
    EXPECT_EQ(p, "/etc/xdg");
  }
  {
    // The setting names the folder itself, so no "/orva" is appended as it is to a data folder.
    ScopedEnv w("ORVA_WINDOWS_DIR", (root + "/windows/").c_str());
    ASSERT_TRUE(platform::GetKnownFolderPath(platform::KnownFolder::Windows, &p));
    EXPECT_EQ(p, root + "/windows");
    // Without the setting and without XDG_DATA_DIRS, the result lies under /usr/local/share.
    ScopedEnv unset("ORVA_WINDOWS_DIR", nullptr);
    ScopedEnv d("XDG_DATA_DIRS", nullptr);
    ASSERT_TRUE(platform::GetKnownFolderPath(platform::KnownFolder::Windows, &p));
    EXPECT_EQ(p, "/usr/local/share/orva");
  }
}

TEST(Clock, FileTimeAndCounters) {
  int64_t ft = platform::GetSystemTimeAsFileTime();
  // File time counts steps of 100 nanoseconds, 10,000,000 to the second. The two clocks are read
  // one after the other, hence the tolerance of 2 seconds.
  int64_t unixSeconds = (ft - platform::kFileTimeUnixEpoch) / 10000000;
  EXPECT_LE(std::llabs(unixSeconds - static_cast<long long>(std::time(nullptr))), 2);
  int64_t f = 0, a = 0, b = 0;
  ASSERT_TRUE(platform::QueryPerformanceFrequency(&f));
  // One tick per nanosecond.
  EXPECT_EQ(f, 1000000000);
  ASSERT_TRUE(platform::QueryPerformanceCounter(&a));
  ASSERT_TRUE(platform::QueryPerformanceCounter(&b));
  // Equality is allowed, as both reads may fall on the same tick.
  EXPECT_GE(b, a);
}

TEST(Clock, LocalTimeMatchesTheCalendar) {
  std::time_t before = std::time(nullptr);
  platform::LocalTime t = platform::GetLocalTime();
  std::time_t after = std::time(nullptr);
  std::tm parts{};
  // std::tm counts years from 1900 and months from 0.
  parts.tm_year = t.year - 1900;
  parts.tm_mon = t.month - 1;
  parts.tm_mday = t.day;
  parts.tm_hour = t.hour;
  parts.tm_min = t.minute;
  parts.tm_sec = t.second;
  // Lets mktime work out whether daylight saving applies; a fixed 0 could shift the result by an
  // hour.
  parts.tm_isdst = -1;
  std::time_t back = std::mktime(&parts);
  // The local time was read between before and after, so converting it back must land there, give
  // or take a second.
  EXPECT_GE(back, before - 1);
  EXPECT_LE(back, after + 1);
  EXPECT_GE(t.microsecond, 0);
  EXPECT_LT(t.microsecond, 1000000);
}

TEST(ThreadId, DiffersPerThreadAndStaysWithinOne) {
  uint32_t mine = platform::GetCurrentThreadId();
  EXPECT_NE(mine, 0u);
  EXPECT_EQ(mine, platform::GetCurrentThreadId());
  // Holds because the test body runs on the main thread, whose id on Linux equals the process id.
  EXPECT_EQ(mine, platform::GetCurrentProcessId());  // the main thread's id is the process id
  std::atomic<uint32_t> other{0};
  std::thread([&] { other = platform::GetCurrentThreadId(); }).join();
  // The variable starts at 0, so this shows the thread delivered an id.
  EXPECT_NE(other.load(), 0u);
  EXPECT_NE(other.load(), mine);
}

// An id remembered from before the fork would make the child report its parent's. The child sends
// what it sees through the pipe for comparison.
TEST(ThreadId, ForkedChildHasItsOwn) {
  uint32_t parent = platform::GetCurrentThreadId();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    uint32_t child = platform::GetCurrentThreadId();
    (void)!write(fds[1], &child, sizeof child);
    // Keeps the child from returning into the test runner and going on with the remaining tests.
    _exit(0);
  }
  uint32_t child = 0;
  ASSERT_EQ(read(fds[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  waitpid(pid, nullptr, 0);
  close(fds[0]);
  close(fds[1]);
  // The thread that called fork is the child's main thread, so its id is the child's process id.
  EXPECT_EQ(child, static_cast<uint32_t>(pid));
  EXPECT_NE(child, parent);
}

TEST(Paths, ExecutableAndFolders) {
  std::string exe = platform::GetExecutablePath();
  // Tied to the name of the test program; renaming the build target breaks this check.
  EXPECT_EQ(exe.substr(exe.find_last_of('/') + 1), "platform_system_test");
  // DirectoryOf keeps the final slash, so a file name can be appended directly. A path without any
  // slash gives an empty string, not "./".
  EXPECT_EQ(platform::DirectoryOf(exe) + "platform_system_test", exe);
  EXPECT_EQ(platform::DirectoryOf("/a/b/c.so"), "/a/b/");
  EXPECT_EQ(platform::DirectoryOf("/c.so"), "/");
  EXPECT_EQ(platform::DirectoryOf("c.so"), "");
  // A module that is not loaded in this process gives an empty path, and so does an empty name.
  EXPECT_EQ(platform::GetLoadedModulePath("Orvanta.dll"), "");
  EXPECT_EQ(platform::GetLoadedModulePath(""), "");
}

}  // namespace
