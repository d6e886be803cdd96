#include "platform/thread_id.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

uint32_t GetCurrentThreadId() {
  // The kernel's thread id: unique system-wide while the thread runs, like the id it stands in for.
  thread_local const uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
  return id;
}

uint32_t GetCurrentProcessId() {
  return static_cast<uint32_t>(getpid());
}

}  // namespace platform
