#include "platform/thread_priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {
namespace {

bool takeRealTime(int below) {
  const int highest = sched_get_priority_max(SCHED_FIFO), lowest = sched_get_priority_min(SCHED_FIFO);
  if (highest < 0 || lowest < 0) return false;
  // A privileged process may take every priority, another one up to its limit.
  sched_param param{};
  param.sched_priority = std::max(lowest, highest - below);
  if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) return true;
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur == 0) return false;
  const int allowed = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, rlim_t(highest)));
  param.sched_priority = std::max(lowest, allowed - below);
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

void takeLowestNice(int below) {
  const auto thread = static_cast<id_t>(syscall(SYS_gettid));
  if (setpriority(PRIO_PROCESS, thread, -20 + below) == 0) return;
  // Without privilege the nice value goes down to 20 - RLIMIT_NICE.
  rlimit limit{};
  if (getrlimit(RLIMIT_NICE, &limit) != 0) return;
  const int lowest = 20 - static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 40));
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, thread);
  if (errno == 0 && lowest + below < now) setpriority(PRIO_PROCESS, thread, lowest + below);
}

}  // namespace

// Quiet by design: an ordinary process usually may take neither, and its threads then run as
// before. Nothing depends on the priority for being right, only for keeping the pace sooner on a
// busy machine, so a refusal is neither traced nor reported.
void SetHighestThreadPriority(int below) {
  if (!takeRealTime(below)) takeLowestNice(below);
}

}  // namespace platform
