/*
 * Runs act in a forked child, which first drops root if it has it and leaves by _exit, so the
 * parent's exit handlers don't run there.
 */
#include "orva_test/other_user.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace orva_test {

bool AsOtherUser(const std::function<bool()>& act) {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Groups and gid change before the uid, since giving up root ends the right to change them.
    const bool asOther = ::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setgid(kOtherUser) == 0 &&
                                              ::setuid(kOtherUser) == 0);
    ::_exit(asOther && act() ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace orva_test
