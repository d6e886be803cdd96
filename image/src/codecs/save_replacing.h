#pragma once
// Saving an image file so that a failed save never damages the file it would replace, and a
// power cut leaves either the old file or the new one.
#include <cstdint>
#include <cstdio>
#include <functional>

namespace image_detail {

// The calls that make a replacement last; a test puts recorders in their place.
struct ReplaceSteps {
  std::function<int(int fd)> syncFile;                          // the new file, before the rename
  std::function<int(const char* from, const char* to)> rename;  // over the old file
  std::function<int(int fd)> syncFolder;                        // the folder's entries, after it
  // fsync, rename, fsync.
  static const ReplaceSteps& System();
};

// Saves through write into a temporary file beside the file that path names and renames it over
// that file only when write returned 0 and every byte reached the disk; otherwise an existing file
// stays as it was. The folder is synced after the rename; when that fails the new file is in
// place but the save still reports -1, since it may not outlive a power cut. A symbolic link
// stays: the file at the end of its chain is the one replaced. A link in a folder that anyone may
// add names to (sticky and world-writable, as /tmp) is followed, and a file there replaced or
// written, only when this process's user or the folder's owner made it, as the kernel's rules have
// it; another's fails the save with errno EACCES and leaves everything as it was. The new file
// keeps the permission bits of the one it replaces when this process's user owns that one; else it
// gets what the umask leaves. A path that names, or leads to, something other than a regular file
// or a folder (a pipe, a socket, a device) fails the save with errno EINVAL: it is never opened,
// so nothing is written into it or waits on it. -1 when the file could not be made, synced or
// closed, else what write returned.
int16_t SaveReplacing(const char* path, const std::function<int16_t(FILE*)>& write,
                      const ReplaceSteps& steps = ReplaceSteps::System());

}  // namespace image_detail
