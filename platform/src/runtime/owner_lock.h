#pragma once
// The lock file that marks the one live owner of a named object (a pipe, a mailslot). The owner
// removes it when it closes, and a sweep removes the ones a dead process left behind. Internal to
// the platform layer.
#include <functional>
#include <string>

namespace platform {

// Opens lockPath (creating it) and takes its exclusive lock without waiting. The descriptor, or -1
// with errno (EWOULDBLOCK: a live owner holds it). A file the previous owner removed between our
// open and our lock is opened anew, so two owners never hold two files of one name.
int TakeOwnerLock(const std::string& lockPath);
// Removes lockPath while still holding it (only if it is still our file), then closes fd.
void ReleaseOwnerLock(int fd, const std::string& lockPath);
// Once per folder and process: every "<name>.lock" in folder that no live process holds is
// removed, with the "<name>" file beside it.
void SweepStaleOwnerLocks(const std::string& folder);

}  // namespace platform
