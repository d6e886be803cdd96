// Named mutexes between processes: one holder at a time, and a holder that dies releases it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "orva_test/env.h"

#include "child_process.h"
#include "platform/named_mutex.h"
#include "platform/runtime_dir.h"

using platform::CreateResult;
using platform::NamedMutex;
using platform::WaitResult;
using platform_test::ChildProcess;

namespace {

const char kName[] = "Global\\ORVA_usb#vid_7a2e&pid_0103#A1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

// A child that takes the mutex, says 'h' and holds it until killed.
int holdUntilKilled(ChildProcess& self) {
  NamedMutex m = NamedMutex::Open(kName);
  if (!m.IsValid() || m.Wait(60000) != WaitResult::Signalled) return 1;
  self.Send('h');
  pause();
  return 0;
}

TEST(NamedMutexProcess, AnotherProcessSeesExistingAndWaitsForRelease) {
  CreateResult created;
  NamedMutex mine = NamedMutex::Create(kName, true, &created);
  ASSERT_TRUE(mine.IsValid());
  ASSERT_EQ(created, CreateResult::Created);

  ChildProcess child([](ChildProcess& self) {
    CreateResult r;
    NamedMutex m =
        NamedMutex::Create(kName, true, &r);  // initial ownership is not granted on an existing one
    if (!m.IsValid() || r != CreateResult::AlreadyExists) return 1;
    if (m.Wait(0) != WaitResult::Timeout) return 2;
    if (m.Wait(50) != WaitResult::Timeout) return 3;
    self.Send('t');
    if (m.Wait(60000) != WaitResult::Signalled) return 4;
    self.Send('g');
    self.Receive();
    return m.Release() ? 0 : 5;
  });
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(child.Receive(), 't');
  ASSERT_TRUE(mine.Release());
  ASSERT_EQ(child.Receive(), 'g');
  EXPECT_EQ(mine.Wait(0), WaitResult::Timeout);  // the child holds it now
  child.Send('r');
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(mine.Wait(60000), WaitResult::Signalled);  // released cleanly: not abandoned
  EXPECT_TRUE(mine.Release());
}

TEST(NamedMutexProcess, KilledHolderLeavesItAbandonedToTheNextWaiter) {
  NamedMutex mine = NamedMutex::Create(kName, false);
  ASSERT_TRUE(mine.IsValid());
  ChildProcess child(holdUntilKilled);
  ASSERT_EQ(child.Receive(), 'h');
  EXPECT_EQ(mine.Wait(0), WaitResult::Timeout);
  child.Kill();
  EXPECT_EQ(child.Wait(), 128 + SIGKILL);
  EXPECT_EQ(mine.Wait(60000), WaitResult::Abandoned);
  // The abandoned mutex now belongs to this thread like any acquired one.
  EXPECT_EQ(mine.Wait(0), WaitResult::Signalled);
  EXPECT_TRUE(mine.Release());
  EXPECT_TRUE(mine.Release());
  EXPECT_FALSE(mine.Release());
  EXPECT_EQ(mine.Wait(0), WaitResult::Signalled);  // the next clean acquisition is not abandoned
  EXPECT_TRUE(mine.Release());
}

// The hold stamp tells a waiter whether the holder it met still holds: it moves with every new
// owner, in any process, abandoned ones included, and with every release, and neither with an
// owner's recursive wait or release nor with a wait that failed.
TEST(NamedMutexProcess, EveryNewOwnerAndEveryReleaseMoveTheHoldStamp) {
  NamedMutex mine = NamedMutex::Create(kName, false);
  ASSERT_TRUE(mine.IsValid());
  EXPECT_EQ(mine.HoldStamp(), 0u);
  ASSERT_EQ(mine.Wait(0), WaitResult::Signalled);
  ASSERT_EQ(mine.Wait(0), WaitResult::Signalled);
  EXPECT_EQ(mine.HoldStamp(), 1u);
  EXPECT_TRUE(mine.Release());
  EXPECT_EQ(mine.HoldStamp(), 1u);
  EXPECT_TRUE(mine.Release());
  EXPECT_EQ(mine.HoldStamp(), 2u);
  ChildProcess child(holdUntilKilled);
  ASSERT_EQ(child.Receive(), 'h');
  EXPECT_EQ(mine.HoldStamp(), 3u);
  EXPECT_EQ(mine.Wait(50), WaitResult::Timeout);
  EXPECT_EQ(mine.HoldStamp(), 3u);
  child.Kill();
  EXPECT_EQ(child.Wait(), 128 + SIGKILL);
  EXPECT_EQ(mine.Wait(60000), WaitResult::Abandoned);
  EXPECT_EQ(mine.HoldStamp(), 4u);
  EXPECT_TRUE(mine.Release());
  EXPECT_EQ(mine.HoldStamp(), 5u);
  EXPECT_EQ(NamedMutex().HoldStamp(), 0u);
}

// A process that cannot write the mutex's file whole (a file size limit below it; a full runtime
// folder refuses to grow it) gets either no use of the mutex or holds that read apart: never one
// stamp for two successive owners, nor for a hold and the time after it.
TEST(NamedMutexProcess, HoldsThatCannotBeWrittenDownAreNotTakenForOne) {
  enum Outcome { kApart = 0, kFailed = 1, kOwnersAlike = 2, kHoldAndGapAlike = 3 };
  struct Case {
    const char* name;
    rlim_t fileSizeLimit;  // the child's
    bool parentMakesIt;
    bool cutShort;  // the parent's file cut to one byte before the child comes
    bool mayFail;
  };
  const Case cases[] = {
      {"the limited process makes the mutex", 1, false, false, true},
      {"the mutex exists", 1, true, false, true},
      {"the mutex's file was cut short", 1, true, true, true},
      {"a limit the file stays within", 4096, true, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "SizeLimited" + std::to_string(n++);
    NamedMutex parents;
    if (c.parentMakesIt) {
      parents = NamedMutex::Create(name, false);
      ASSERT_TRUE(parents.IsValid());
    }
    if (c.cutShort) {
      ASSERT_EQ(0, truncate(platform::RuntimeObjectPath("mutex", name).c_str(), 1));
    }
    ChildProcess child([&name, &c](ChildProcess&) -> int {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit = {c.fileSizeLimit, c.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 9;
      NamedMutex m = NamedMutex::Create(name, false);
      if (!m.IsValid()) return kFailed;
      uint64_t held[2], after[2];
      for (int i = 0; i < 2; ++i) {
        if (m.Wait(0) != WaitResult::Signalled) return kFailed;
        held[i] = m.HoldStamp();
        m.Release();
        after[i] = m.HoldStamp();
      }
      if (held[0] == held[1]) return kOwnersAlike;
      if (held[0] == after[0] || held[1] == after[1]) return kHoldAndGapAlike;
      return kApart;
    });
    const int outcome = child.Wait();
    EXPECT_TRUE(outcome == kApart || (c.mayFail && outcome == kFailed)) << outcome;
  }
}

TEST(NamedMutexProcess, HolderExitingWithoutReleaseAbandonsIt) {
  ChildProcess child([](ChildProcess& self) {
    NamedMutex m = NamedMutex::Create(kName, true);
    self.Send(m.IsValid() ? 'h' : 'x');
    self.Receive();
    _exit(0);  // no destructors, no release
    return 0;
  });
  ASSERT_EQ(child.Receive(), 'h');
  NamedMutex mine = NamedMutex::Open(kName);
  ASSERT_TRUE(mine.IsValid());
  EXPECT_EQ(mine.Wait(0), WaitResult::Timeout);
  child.Send('q');
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(mine.Wait(60000), WaitResult::Abandoned);
  EXPECT_TRUE(mine.Release());
}

TEST(NamedMutexProcess, ClosingTheLastHandleWhileOwningAbandonsIt) {
  NamedMutex mine = NamedMutex::Create(kName, false);
  ChildProcess child([](ChildProcess& self) {
    NamedMutex m = NamedMutex::Open(kName);
    if (m.Wait(0) != WaitResult::Signalled) return 1;
    m.Close();
    self.Send('c');
    self.Receive();  // stays alive: the close alone gives the mutex up
    return 0;
  });
  ASSERT_EQ(child.Receive(), 'c');
  EXPECT_EQ(mine.Wait(60000), WaitResult::Abandoned);
  EXPECT_TRUE(mine.Release());
  child.Send('q');
  EXPECT_EQ(child.Wait(), 0);
}

TEST(NamedMutexProcess, ObjectLivesWhileAnyProcessHasAHandle) {
  ChildProcess child([](ChildProcess& self) {
    NamedMutex m = NamedMutex::Create("OV1394MutexCommand", false);
    self.Send(m.IsValid() ? 'c' : 'x');
    self.Receive();
    return 0;
  });
  ASSERT_EQ(child.Receive(), 'c');
  CreateResult r;
  NamedMutex joined = NamedMutex::Create("OV1394MutexCommand", false, &r);
  EXPECT_EQ(r, CreateResult::AlreadyExists);
  joined.Close();
  child.Send('q');
  ASSERT_EQ(child.Wait(), 0);
  EXPECT_FALSE(NamedMutex::Open("OV1394MutexCommand").IsValid());
  NamedMutex fresh = NamedMutex::Create("OV1394MutexCommand", false, &r);
  EXPECT_EQ(r, CreateResult::Created);
}

TEST(NamedMutexProcess, ForkedChildDoesNotInheritHandlesOrOwnership) {
  NamedMutex mine = NamedMutex::Create(kName, true);
  ASSERT_TRUE(mine.IsValid());
  ChildProcess child([&mine](ChildProcess& self) {
    if (mine.Wait(0) != WaitResult::Failed || mine.Release()) return 1;
    // The inherited copy neither holds the object open nor owns it.
    NamedMutex own = NamedMutex::Open(kName);
    if (!own.IsValid() || own.Wait(0) != WaitResult::Timeout) return 2;
    self.Send('a');
    self.Receive();
    return 0;
  });
  ASSERT_EQ(child.Receive(), 'a');
  ASSERT_TRUE(mine.Release());
  mine.Close();
  // Only the child's own handle keeps the name now, unowned.
  NamedMutex again = NamedMutex::Open(kName);
  ASSERT_TRUE(again.IsValid());
  EXPECT_EQ(again.Wait(0), WaitResult::Signalled);
  EXPECT_TRUE(again.Release());
  child.Send('q');
  EXPECT_EQ(child.Wait(), 0);
}

// Read-modify-write of a counter file by threads of several processes: exact only when the
// mutex excludes every thread of every process.
TEST(NamedMutexProcess, ExcludesThreadsOfAllProcesses) {
  const std::string counter = orva_test::TestDir() + "/counter";
  constexpr int kProcesses = 3, kThreads = 2, kRounds = 150;
  auto work = [counter] {
    NamedMutex m = NamedMutex::Create("Counter", false);
    if (!m.IsValid()) return false;
    bool ok = true;
    auto body = [&] {
      for (int i = 0; i < kRounds; ++i) {
        if (m.Wait(60000) != WaitResult::Signalled) {
          ok = false;
          return;
        }
        int fd = open(counter.c_str(), O_RDWR | O_CREAT, 0600);
        long value = 0;
        char buf[32] = {};
        if (pread(fd, buf, sizeof buf - 1, 0) > 0) value = std::strtol(buf, nullptr, 10);
        std::string next = std::to_string(value + 1);
        std::this_thread::yield();
        (void)!pwrite(fd, next.c_str(), next.size(), 0);
        close(fd);
        m.Release();
      }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(body);
    for (auto& t : threads) t.join();
    return ok;
  };
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int p = 0; p < kProcesses; ++p)
    children.push_back(std::make_unique<ChildProcess>([&work](ChildProcess&) { return work() ? 0 : 1; }));
  for (auto& c : children) EXPECT_EQ(c->Wait(), 0);
  int fd = open(counter.c_str(), O_RDONLY);
  char buf[32] = {};
  ASSERT_GT(pread(fd, buf, sizeof buf - 1, 0), 0);
  close(fd);
  EXPECT_EQ(std::strtol(buf, nullptr, 10), kProcesses * kThreads * kRounds);
  // Each hold began and ended once.
  EXPECT_EQ(NamedMutex::Create("Counter", false).HoldStamp(),
            static_cast<uint64_t>(2 * kProcesses * kThreads * kRounds));
}

}  // namespace
