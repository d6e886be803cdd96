/*
 * Does the waiting, sending and receiving for both ends of a pipe on non-blocking sockets. Reads
 * wait first and then receive; writes try to send first and wait only when the socket is full.
 * Both wait in WaitFd, which also watches a cancel descriptor, so another thread can end a blocked
 * call.
 */
#include "pipe/pipe_io.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace platform::pipe_io {

CancelEvent::CancelEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CancelEvent::~CancelEvent() {
  if (fd_ >= 0) ::close(fd_);
}

void CancelEvent::Set() {
  SetEvent(fd_);
}

void SetEvent(int eventFd) {
  std::uint64_t one = 1;
  // Nothing here reads the counter back, so the descriptor stays readable and the event stays set.
  ssize_t n = ::write(eventFd, &one, sizeof one);
  (void)n;
}

ErrorCode WaitFd(int fd, short events, int cancelFd, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    pollfd p[2] = {{fd, events, 0}, {cancelFd, POLLIN, 0}};
    int wait = -1;
    if (timeoutMs >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // A negative value would make poll wait forever, so a passed deadline becomes 0.
      wait = left < 0 ? 0 : static_cast<int>(left);
    }
    int n = ::poll(p, cancelFd >= 0 ? 2 : 1, wait);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrorFromErrno(errno);
    }
    // Tested before fd, so a cancel wins when both are ready.
    if (cancelFd >= 0 && (p[1].revents & POLLIN)) return err::kOperationAborted;
    if (n == 0) return err::kTimeout;
    // POLLHUP and POLLERR count too; the caller's recv or send then reports what happened.
    if (p[0].revents) return err::kSuccess;
  }
}

ErrorCode ReadMessage(int fd, int cancelFd, std::vector<std::uint8_t>& message, int timeoutMs) {
  message.assign(kPipeReadLimit, 0);
  for (;;) {
    ErrorCode w = WaitFd(fd, POLLIN, cancelFd, timeoutMs);
    if (w != err::kSuccess) {
      message.clear();
      return w;
    }
    // With MSG_TRUNC recv returns the message's full length even when the buffer is shorter, which
    // is what lets the oversize check below work.
    ssize_t n = ::recv(fd, message.data(), message.size(), MSG_TRUNC | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      int e = errno;
      message.clear();
      return e == ECONNRESET || e == EPIPE ? err::kBrokenPipe : ErrorFromErrno(e);
    }
    if (n == 0) {
      message.clear();
      return err::kBrokenPipe;
    }
    if (static_cast<std::size_t>(n) > kPipeReadLimit) {
      message.clear();
      return err::kMoreData;
    }
    message.resize(static_cast<std::size_t>(n));
    return err::kSuccess;
  }
}

ErrorCode WriteMessage(int fd, int cancelFd, const void* data, std::size_t size, int timeoutMs) {
  for (;;) {
    // One send carries the whole message or nothing, so there is no partial write to resume; with
    // MSG_NOSIGNAL a closed peer gives EPIPE and no SIGPIPE.
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return err::kSuccess;
    if (errno == EINTR) continue;
    if (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN) return err::kNoData;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return ErrorFromErrno(errno);
    ErrorCode w = WaitFd(fd, POLLOUT, cancelFd, timeoutMs);
    if (w != err::kSuccess) return w;
  }
}

bool HungUp(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  return (p.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
}

ErrorCode PeerOf(int fd, PipePeer& out) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return ErrorFromErrno(errno);
  out.pid = cred.pid;
  out.uid = cred.uid;
  out.gid = cred.gid;
  return err::kSuccess;
}

}  // namespace platform::pipe_io
