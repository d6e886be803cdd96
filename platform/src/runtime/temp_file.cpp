#include "platform/temp_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace platform {
namespace {

constexpr size_t kRandomChars = 6;
// Names already taken (by chance or by someone who wants saves here to fail) are passed over;
// with 62^6 names a run of this many is no chance.
constexpr int kAttempts = 100;
// The name used when the target's own leaves no room for the suffix.
constexpr char kOwnName[] = "save";

// Marks the file as a save's, so that what a crash leaves can be told from a user's file.
constexpr char kMark[] = ".tmp-";

// kMark and kRandomChars letters or digits; empty when the system gives no random bytes.
std::string RandomSuffix() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kRandomChars];
  ssize_t n;
  do {
    n = ::getrandom(bytes, sizeof bytes, 0);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof bytes)) return "";
  std::string suffix = kMark;
  for (unsigned char b : bytes) suffix += kAlphabet[b % (sizeof kAlphabet - 1)];
  return suffix;
}

}  // namespace

TempFileBeside::TempFileBeside(const std::string& target, unsigned mode) {
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  bool ownName = target.size() - folder.size() + sizeof kMark - 1 + kRandomChars > NAME_MAX;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string suffix = RandomSuffix();
    if (suffix.empty()) return;
    const std::string path = ownName ? folder + kOwnName + suffix : target + suffix;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      path_ = path;
      fd_ = fd;
      remove_ = true;
      return;
    }
    // A file system whose names are shorter than most.
    if (errno == ENAMETOOLONG && !ownName) {
      ownName = true;
      continue;
    }
    if (errno != EEXIST) return;
  }
}

TempFileBeside::~TempFileBeside() {
  const int saved = errno;
  if (fd_ >= 0) ::close(fd_);
  if (remove_) ::unlink(path_.c_str());
  errno = saved;
}

int TempFileBeside::ReleaseFd() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

}  // namespace platform
