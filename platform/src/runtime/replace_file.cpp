#include "runtime/replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

ReplaceResult ReplaceFileContent(const std::string& path, const std::string& text, unsigned mode,
                                 bool durable) {
  std::string temp = path + ".tmp." + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return ReplaceResult::kWriteFailed;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bool ok = done == text.size() && (!durable || ::fsync(fd) == 0);
  int saved = errno;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(temp.c_str());
    errno = saved;
    return ReplaceResult::kWriteFailed;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return ReplaceResult::kRenameFailed;
  }
  return ReplaceResult::kOk;
}

}  // namespace platform
