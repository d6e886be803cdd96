/*
 * Reads a whole regular file into memory, refusing anything else and anything over kMaxSeedBytes
 * before a buffer is made for it.
 */
#include "devhost_daemon/seed_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/seqpacket.h"

namespace devhost_daemon {

bool ReadRegularFile(const std::string& path, std::vector<uint8_t>* data, std::string* why) {
  data->clear();
  // Opened before it is looked at, without blocking, so a FIFO or device is refused, not waited on.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid()) {
    *why = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = path + " is not a regular file";
    return false;
  }
  if (static_cast<uint64_t>(st.st_size) > kMaxSeedBytes) {
    *why = path + " is larger than " + std::to_string(kMaxSeedBytes) + " bytes";
    return false;
  }
  // The size taken here is final: bytes appended later are not read, and an empty file gives an
  // empty result and true.
  data->resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < data->size()) {
    const ssize_t n = ::read(fd.Get(), data->data() + done, data->size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 means the file became shorter since fstat; a partial result is cleared, not
    // handed out.
    if (n <= 0) {
      *why = "cannot read " + path;
      data->clear();
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace devhost_daemon
