/*
 * Wraps Unix sequenced-packet sockets: connecting, listening, and sending and receiving whole
 * messages, optionally with a file descriptor attached. Both send functions go through sendWith()
 * and differ in whether they may block. The receive functions take ownership of descriptors that
 * arrive with a message. UniqueFd holds each new socket, so the early returns on failure close it.
 */
#include "platform/seqpacket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

bool fillAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  // The size must stay below the array size, so that the zeroed buffer keeps a terminating null
  // after the copy.
  if (path.empty() || path.size() >= sizeof(addr->sun_path)) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(addr->sun_path, path.data(), path.size());
  return true;
}

}  // namespace

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

UniqueFd SeqpacketConnect(const std::string& path) {
  sockaddr_un addr;
  if (!fillAddress(path, &addr)) return UniqueFd();
  UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return fd;
  int rc;
  do {
    rc = ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return UniqueFd();
  return fd;
}

UniqueFd SeqpacketListen(const std::string& path, unsigned mode) {
  sockaddr_un addr;
  if (!fillAddress(path, &addr)) return UniqueFd();
  UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return fd;
  ::unlink(path.c_str());
  if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return UniqueFd();
  // The mode is set before listen(), so no client can connect while the file still has its default
  // permissions.
  if (::chmod(path.c_str(), mode) != 0) return UniqueFd();
  if (::listen(fd.Get(), 64) != 0) return UniqueFd();
  return fd;
}

namespace {

// Returns the raw sendmsg() result with errno intact, which TrySendMessage() needs to tell a full
// queue from a failure.
ssize_t sendWith(int socket, const std::vector<uint8_t>& bytes, int fd_to_pass, int flags) {
  iovec iov;
  iov.iov_base = const_cast<uint8_t*>(bytes.data());
  iov.iov_len = bytes.size();
  msghdr msg;
  std::memset(&msg, 0, sizeof(msg));
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  // The control buffer is attached only when there is a descriptor to pass.
  if (fd_to_pass >= 0) {
    std::memset(control, 0, sizeof(control));
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd_to_pass, sizeof(int));
  }
  ssize_t n;
  do {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the process.
    n = ::sendmsg(socket, &msg, MSG_NOSIGNAL | flags);
  } while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace

bool SendMessage(int socket, const std::vector<uint8_t>& bytes, int fd_to_pass) {
  return sendWith(socket, bytes, fd_to_pass, 0) == static_cast<ssize_t>(bytes.size());
}

SendResult TrySendMessage(int socket, const std::vector<uint8_t>& bytes) {
  ssize_t n = sendWith(socket, bytes, -1, MSG_DONTWAIT);
  if (n == static_cast<ssize_t>(bytes.size())) return SendResult::kSent;
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return SendResult::kWouldBlock;
  return SendResult::kFailed;
}

// Returns false on an error and on a closed peer alike. A message of zero bytes also reads as 0
// and so looks like the end of the connection. On false, truncated is left untouched.
bool ReceiveMessage(int socket, uint8_t* buffer, size_t capacity, size_t* length, UniqueFd* passed,
                    bool* truncated) {
  *length = 0;
  iovec iov;
  iov.iov_base = buffer;
  iov.iov_len = capacity;
  msghdr msg;
  std::memset(&msg, 0, sizeof(msg));
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
  msg.msg_control = control;
  msg.msg_controllen = sizeof(control);
  ssize_t n;
  do {
    n = ::recvmsg(socket, &msg, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  if (passed) passed->Reset();
  if (n <= 0) return false;
  // Every descriptor that came along is owned here, also those nobody asked for.
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    // The length includes the header: with a 16-byte header, 24 bytes mean (24 - 16) / 4 = 2
    // descriptors. The first goes to the caller and the second is closed.
    size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
      if (passed && !passed->Valid())
        passed->Reset(fd);
      else
        ::close(fd);
    }
  }
  // Set when data did not fit the buffer or descriptors did not fit the control space; the excess
  // is lost.
  if (truncated) *truncated = (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0;
  *length = static_cast<size_t>(n);
  return true;
}

bool ReceiveMessage(int socket, size_t max_length, std::vector<uint8_t>* bytes, UniqueFd* passed,
                    bool* truncated) {
  bytes->resize(max_length);
  size_t n = 0;
  bool received = ReceiveMessage(socket, bytes->data(), bytes->size(), &n, passed, truncated);
  // Cuts the buffer to the received size, which is 0 after a failure.
  bytes->resize(n);
  return received;
}

// The kernel recorded these credentials when the connection was made, so the peer cannot supply a
// value of its own.
bool PeerUid(int socket, uint32_t* uid) {
  ucred cred;
  socklen_t len = sizeof(cred);
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  *uid = cred.uid;
  return true;
}

}  // namespace platform
