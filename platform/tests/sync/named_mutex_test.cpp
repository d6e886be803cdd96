// Named mutexes within one process: creation results, thread ownership and recursion, names.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/named_mutex.h"
#include "platform/runtime_dir.h"

using platform::CreateResult;
using platform::NamedMutex;
using platform::WaitResult;

namespace {

// A name exists as long as some handle to it is open. With both handles closed, Open finds nothing
// and the third Create reports Created again.
TEST(NamedMutex, CreateOpenAndExistence) {
  CreateResult r;
  NamedMutex first = NamedMutex::Create("C3Mutex", false, &r);
  ASSERT_TRUE(first.IsValid());
  EXPECT_EQ(r, CreateResult::Created);
  NamedMutex second = NamedMutex::Create("C3Mutex", false, &r);
  ASSERT_TRUE(second.IsValid());
  EXPECT_EQ(r, CreateResult::AlreadyExists);
  EXPECT_TRUE(NamedMutex::Open("C3Mutex").IsValid());
  EXPECT_FALSE(NamedMutex::Open("NeverMade").IsValid());
  first.Close();
  second.Close();
  EXPECT_FALSE(NamedMutex::Open("C3Mutex").IsValid());
  NamedMutex third = NamedMutex::Create("C3Mutex", false, &r);
  EXPECT_EQ(r, CreateResult::Created);
}

TEST(NamedMutex, EmptyNameAndInvalidHandleFail) {
  // Starts as Created so that the check below proves the failing call wrote Failed.
  CreateResult r = CreateResult::Created;
  EXPECT_FALSE(NamedMutex::Create("", false, &r).IsValid());
  EXPECT_EQ(r, CreateResult::Failed);
  NamedMutex none;
  EXPECT_EQ(none.Wait(0), WaitResult::Failed);
  EXPECT_FALSE(none.Release());
}

TEST(NamedMutex, NamesStayInsideTheRuntimeFolder) {
  // The names try parent folders, both kinds of slash, and 301 characters, more than the 255 bytes
  // Linux file systems commonly allow for one file name.
  const std::string names[] = {"../../escape", "a/b\\c", std::string(300, 'x') + "1",
                               std::string(300, 'x') + "2"};
  for (const std::string& n : names) {
    CreateResult r;
    NamedMutex m = NamedMutex::Create(n, false, &r);
    ASSERT_TRUE(m.IsValid()) << n;
    EXPECT_EQ(r, CreateResult::Created) << "long names that share a prefix must stay apart: " << n.size();
    m.Close();
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(platform::RuntimeDir())) {
    if (!entry.is_regular_file()) continue;
    // A file must lie exactly two levels down, as folder/kind/file. A slash taken over from
    // "a/b\\c" would put it one level deeper.
    EXPECT_EQ(entry.path().parent_path().parent_path().string(), platform::RuntimeDir()) << entry.path();
  }
}

// Two waits by one thread need two releases: after the first the mutex is still closed to others,
// after the second it is free.
TEST(NamedMutex, OwnershipIsPerThreadAndRecursive) {
  NamedMutex m = NamedMutex::Create("Recursive", false);
  ASSERT_EQ(m.Wait(0), WaitResult::Signalled);
  ASSERT_EQ(m.Wait(0), WaitResult::Signalled);
  std::atomic<int> other{-1};
  // The attempt needs a thread of its own, because the owner's wait would succeed by recursion. It
  // releases what it gets, since a thread that ends while owning leaves the mutex abandoned.
  auto tryOther = [&] {
    std::thread t([&] {
      WaitResult w = m.Wait(0);
      other = static_cast<int>(w);
      if (w == WaitResult::Signalled) m.Release();
    });
    t.join();
    return static_cast<WaitResult>(other.load());
  };
  // Another thread may not release what it does not own.
  std::thread([&] { EXPECT_FALSE(m.Release()); }).join();
  EXPECT_TRUE(m.Release());
  EXPECT_EQ(tryOther(), WaitResult::Timeout);  // still held once
  EXPECT_TRUE(m.Release());
  EXPECT_EQ(tryOther(), WaitResult::Signalled);
  // The count is back at zero, so this thread is no longer the owner.
  EXPECT_FALSE(m.Release());
}

// Ownership and its count belong to the object and the thread, not to the handle: one wait through
// each handle makes two holds, and the third release fails.
TEST(NamedMutex, TwoHandlesInOneProcessShareOwnership) {
  NamedMutex a = NamedMutex::Create("Shared", false);
  NamedMutex b = NamedMutex::Open("Shared");
  ASSERT_EQ(a.Wait(0), WaitResult::Signalled);
  EXPECT_EQ(b.Wait(0), WaitResult::Signalled);  // the same object, owned by this thread
  EXPECT_TRUE(b.Release());
  EXPECT_TRUE(a.Release());
  EXPECT_FALSE(a.Release());
}

// The mutex starts out owned by this thread. The flag is set just before the wait, so the release
// may come shortly before or during it; the waiter must get Signalled either way.
TEST(NamedMutex, WaiterThreadGetsItWhenOwnerReleases) {
  NamedMutex m = NamedMutex::Create("Handover", true);
  std::atomic<bool> waiting{false};
  std::atomic<int> got{-1};
  std::thread t([&] {
    waiting = true;
    got = static_cast<int>(m.Wait(60000));
    m.Release();
  });
  while (!waiting) std::this_thread::yield();
  EXPECT_TRUE(m.Release());
  t.join();
  EXPECT_EQ(got.load(), static_cast<int>(WaitResult::Signalled));
}

TEST(NamedMutex, ThreadEndingWhileOwningAbandonsIt) {
  NamedMutex m = NamedMutex::Create("ThreadEnd", false);
  std::thread([&] { EXPECT_EQ(m.Wait(0), WaitResult::Signalled); }).join();
  // Abandoned still grants ownership, which is why a release follows. The state is reported once:
  // the next wait gives plain Signalled.
  EXPECT_EQ(m.Wait(60000), WaitResult::Abandoned);
  EXPECT_TRUE(m.Release());
  EXPECT_EQ(m.Wait(0), WaitResult::Signalled);
  EXPECT_TRUE(m.Release());
}

}  // namespace
