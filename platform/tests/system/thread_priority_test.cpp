// The priority raise of the threads that keep a pace: the top of the ordinary range the process
// may use, never a real-time policy, and never a step down from what the thread already has.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/thread_priority.h"

namespace {

struct Seen {
  int policy = -1;
  int nice = 99;
};

int ownNice() {
  return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

struct Case {
  const char* name;
  bool privileged;
  rlim_t niceLimit;    // RLIMIT_NICE of an unprivileged process: nice may go down to 20 - limit
  rlim_t rtPrioLimit;  // RLIMIT_RTPRIO: a real-time policy would be allowed up to it
  int startNice;
  int below;
  int expectedNice;
};

// Runs the case in a child, so that its limits and its user stay there; the raised thread is a new
// one, as the raised threads of the library are.
Seen runCase(const Case& c) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    bool ready = setpriority(PRIO_PROCESS, 0, c.startNice) == 0;
    if (!c.privileged) {
      const rlimit nice{c.niceLimit, c.niceLimit}, rt{c.rtPrioLimit, c.rtPrioLimit};
      ready = ready && setrlimit(RLIMIT_NICE, &nice) == 0 && setrlimit(RLIMIT_RTPRIO, &rt) == 0 &&
              setgid(65534) == 0 && setuid(65534) == 0;
    }
    Seen seen;
    if (ready)
      std::thread([&] {
        platform::SetHighestThreadPriority(c.below);
        sched_param param{};
        pthread_getschedparam(pthread_self(), &seen.policy, &param);
        seen.nice = ownNice();
      }).join();
    (void)!write(fds[1], &seen, sizeof seen);
    _exit(ready ? 0 : 1);
  }
  close(fds[1]);
  Seen seen;
  if (read(fds[0], &seen, sizeof seen) != static_cast<ssize_t>(sizeof seen)) seen = {};
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) seen = {};
  return seen;
}

void expectCases(const Case* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const Seen seen = runCase(c);
    EXPECT_EQ(SCHED_OTHER, seen.policy);
    EXPECT_EQ(c.expectedNice, seen.nice);
  }
}

TEST(ThreadPriority, TopOfTheOrdinaryRangeNeverRealTime) {
  if (geteuid() != 0) GTEST_SKIP() << "the cases set nice values and users only root may set";
  const Case cases[] = {
      {"privileged: the lowest nice of all", true, 0, 0, 0, 0, -20},
      {"privileged, one step below the top", true, 0, 0, 0, 1, -19},
      {"privileged, already higher than asked: kept", true, 0, 0, -20, 1, -20},
      {"unprivileged without a nice limit: kept", false, 0, 0, 5, 0, 5},
      {"unprivileged without a nice limit, already high: kept", false, 0, 0, -5, 0, -5},
  };
  expectCases(cases, sizeof cases / sizeof cases[0]);
}

// Limits above the present ones need a process that may raise them.
TEST(ThreadPriority, AnUnprivilegedThreadGoesAsFarAsItsLimit) {
  rlimit nice{};
  getrlimit(RLIMIT_NICE, &nice);
  const rlimit wide{40, 40};
  if (geteuid() != 0 || setrlimit(RLIMIT_NICE, &wide) != 0)
    GTEST_SKIP() << "the cases need limits this process may not raise";
  setrlimit(RLIMIT_NICE, &nice);
  const Case cases[] = {
      {"down to its limit, real time allowed but not taken", false, 30, 50, 0, 0, -10},
      {"one step below its limit", false, 25, 0, 10, 1, -4},
      {"already higher than its limit: kept", false, 20, 0, -5, 0, -5},
  };
  expectCases(cases, sizeof cases / sizeof cases[0]);
}

}  // namespace
