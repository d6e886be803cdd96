#pragma once
// Saving an image file so that a failed save never damages the file it would replace.
#include <cstdint>
#include <cstdio>
#include <functional>

namespace image_detail {

// Saves through write into a temporary file beside the file that path names and renames it over
// that file only when write returned 0 and every byte reached the file; otherwise an existing file
// stays as it was. A symbolic link stays: the file at the end of its chain is the one replaced. The
// new file keeps the permission bits of the one it replaces. A path naming something other than a
// regular file (a device, a pipe) is written in place. -1 when the file could not be made or
// closed, else what write returned.
int16_t SaveReplacing(const char* path, const std::function<int16_t(FILE*)>& write);

}  // namespace image_detail
