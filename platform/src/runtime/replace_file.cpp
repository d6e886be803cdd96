/*
 * Writes the text to a temporary file beside the target and renames it over the target once the
 * write, the optional fsync and the close have all succeeded.
 */
#include "runtime/replace_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/temp_file.h"

namespace platform {

ReplaceResult ReplaceFileContent(const std::string& path, const std::string& text, unsigned mode,
                                 bool durable) {
  TempFileBeside temp(path, mode);
  if (!temp.Valid()) return ReplaceResult::kWriteFailed;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(temp.Fd(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bool ok = done == text.size() && (!durable || ::fsync(temp.Fd()) == 0);
  int saved = errno;
  // The close stands first in the condition so that it runs even after a failed write; ReleaseFd
  // keeps the destructor from closing again.
  ok = ::close(temp.ReleaseFd()) == 0 && ok;
  if (!ok) {
    errno = saved;
    return ReplaceResult::kWriteFailed;
  }
  if (std::rename(temp.Path().c_str(), path.c_str()) != 0) return ReplaceResult::kRenameFailed;
  temp.Keep();
  return ReplaceResult::kOk;
}

}  // namespace platform
