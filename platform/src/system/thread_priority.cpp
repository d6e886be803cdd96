#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {
namespace {

constexpr int kTopNice = -20, kBottomNice = 19;

// Without the privilege the nice value goes down to 20 - RLIMIT_NICE.
int lowestUnprivilegedNice() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NICE, &limit) != 0) return kBottomNice + 1;
  return 20 - static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 40));
}

}  // namespace

// Quiet by design: an ordinary process usually may not raise, and its threads then run as before.
// Nothing depends on the priority for being right, only for keeping the pace sooner on a busy
// machine, so a refusal is neither traced nor reported.
void SetHighestThreadPriority(int below) {
  const auto thread = static_cast<id_t>(syscall(SYS_gettid));
  below = std::max(0, std::min(below, kBottomNice - kTopNice));
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, thread);
  if (errno != 0) return;
  // A privileged process may take the top; another one goes as far as its limit lets it.
  if (kTopNice + below < now && setpriority(PRIO_PROCESS, thread, kTopNice + below) == 0) return;
  const int wanted = lowestUnprivilegedNice() + below;
  if (wanted < now) setpriority(PRIO_PROCESS, thread, wanted);
}

}  // namespace platform
