#include "DescriptorLimit.h"

#include <dirent.h>
#include <sys/resource.h>

#include <stdexcept>
#include <string>

namespace {

// A client holds its connection, and its page up to six more to a template's host (as many as
// the web engine opens to one host) and one for a local file.
constexpr long kPerClient = 8;
// The connection being accepted, the look-ups of a peer's user, and what the display and the
// web engine open as they go.
constexpr long kReserve = 16;

long openDescriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return 0;
  long count = 0;
  while (dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  ::closedir(dir);
  return count - 1;  // the listing's own
}

}  // namespace

void fitDescriptorLimit(int maxClients) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  if (limit.rlim_cur != limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur == RLIM_INFINITY) return;
  const long needed = openDescriptors() + kReserve + kPerClient * maxClients;
  if (needed <= long(limit.rlim_cur)) return;
  throw std::runtime_error("-c " + std::to_string(maxClients) + ": that many clients need about " +
                           std::to_string(needed) + " open descriptors, and this process may open " +
                           std::to_string(limit.rlim_cur));
}
