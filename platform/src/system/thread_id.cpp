#include "platform/thread_id.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

uint32_t GetCurrentThreadId() {
  // The kernel's thread id: unique system-wide while the thread runs. Not cached, since a forked
  // child's thread has a new one.
  return static_cast<uint32_t>(syscall(SYS_gettid));
}

uint32_t GetCurrentProcessId() {
  return static_cast<uint32_t>(getpid());
}

}  // namespace platform
