#include "platform/window_marker.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <utility>

#include "platform/runtime_dir.h"
#include "sync/lock_file.h"

namespace platform {
namespace {

std::string markerPath(const std::string& className) {
  try {
    return RuntimeObjectPath("window", className);
  } catch (const std::exception&) {
    return std::string();
  }
}

}  // namespace

WindowMarker::~WindowMarker() {
  Close();
}
WindowMarker::WindowMarker(WindowMarker&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
WindowMarker& WindowMarker::operator=(WindowMarker&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

WindowMarker WindowMarker::Create(const std::string& className) {
  WindowMarker m;
  std::string path = markerPath(className);
  if (className.empty() || path.empty()) return m;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return m;
  // Several windows of one class may exist: each owner holds a shared lock.
  // Blocking: a lookup holds the lock exclusively for an instant only.
  if (flock(fd, LOCK_SH) != 0) {
    close(fd);
    return m;
  }
  sync::DropInForkedChild(fd);
  m.fd_ = fd;
  return m;
}

void WindowMarker::Close() {
  if (fd_ >= 0) {
    sync::ForgetForFork(fd_);
    close(fd_);
  }
  fd_ = -1;
}

bool FindWindowClass(const std::string& className) {
  if (className.empty()) return false;
  std::string path = markerPath(className);
  if (path.empty()) return false;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // An owner's shared lock keeps an exclusive one from us.
  bool found = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  if (!found) flock(fd, LOCK_UN);
  close(fd);
  return found;
}

}  // namespace platform
