/*
 * Builds named pipes on Unix sequenced-packet sockets in the runtime folder, where each send is
 * one message. On the server side Create opens or joins the listening socket for a name, Connect
 * accepts one client per instance, and Read and Write then use that connection; a client connects
 * straight to the socket path. Both ends do their blocking work in pipe_io, with an event
 * descriptor that Cancel sets. The instances share ownership of the listener, so the last one to
 * go removes the socket file and its lock.
 */
#include "platform/named_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "pipe/pipe_io.h"
#include "platform/runtime_dir.h"
#include "runtime/owner_lock.h"

namespace platform {
namespace {

constexpr char kPrefix[] = "\\\\.\\pipe\\";

bool fillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // sun_path holds 108 bytes on Linux and one is needed for the terminating zero, so 107
  // characters fit and 108 are refused.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// One listening socket per pipe name in this process; its instances share it.
struct Listener {
  std::string path;
  int fd = -1;
  int lockFd = -1;
  ino_t inode = 0;
  unsigned instances = 0;
  unsigned maxInstances = 1;
  PipeAccess access = PipeAccess::Duplex;
  ~Listener() {
    struct stat st {};
    // inode is still 0 if the open failed before bind, so a refused listener does not remove the
    // live owner's socket.
    if (::stat(path.c_str(), &st) == 0 && st.st_ino == inode) ::unlink(path.c_str());
    if (fd >= 0) ::close(fd);
    ReleaseOwnerLock(lockFd, path + ".lock");  // the lock goes last, after the unlink
  }
};

std::mutex gListenersLock;
// Weak, so that the instances alone keep a listener alive. Every access holds gListenersLock.
std::map<std::string, std::weak_ptr<Listener>> gListeners;

// Runs under gListenersLock. An early return destroys the half-built listener, which closes its
// socket and gives the owner lock back.
ErrorCode openListener(const std::string& path, const PipeServerOptions& o, std::shared_ptr<Listener>& out) {
  auto l = std::make_shared<Listener>();
  l->path = path;
  l->maxInstances = o.maxInstances == 0 ? 1 : o.maxInstances;
  l->access = o.access;
  // The lock file tells a live pipe from a socket file that a dead process left behind.
  SweepStaleOwnerLocks(path.substr(0, path.rfind('/')));
  // The lock has to be held before the unlink below, or this could remove a socket that another
  // process is serving.
  l->lockFd = TakeOwnerLock(path + ".lock");
  if (l->lockFd < 0) return errno == EWOULDBLOCK ? err::kAccessDenied : ErrorFromErrno(errno);
  ::unlink(path.c_str());
  sockaddr_un addr;
  if (!fillAddress(path, addr)) return err::kInvalidName;
  l->fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (l->fd < 0) return ErrorFromErrno(errno);
  if (::bind(l->fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return ErrorFromErrno(errno);
  ::chmod(path.c_str(), o.mode & 0770);  // never world-accessible
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) l->inode = st.st_ino;
  // Clients can queue here before any instance calls Connect; when the queue is full their connect
  // fails with EAGAIN, which Open reports as kPipeBusy.
  if (::listen(l->fd, static_cast<int>(l->maxInstances)) != 0) return ErrorFromErrno(errno);
  out = std::move(l);
  return err::kSuccess;
}

}  // namespace

// Gives an empty path when the prefix is missing or nothing follows it, and throws when the folder
// cannot be made, so callers handle both. The name \\.\pipe\a b gives a path ending in /a%20b.
std::string PipeSocketPath(const std::string& pipeName) {
  const std::string prefix = kPrefix;
  if (pipeName.size() <= prefix.size() || pipeName.compare(0, prefix.size(), prefix) != 0) return {};
  std::string dir = RuntimeSubDir("pipe");
  ::chmod(dir.c_str(), 0750);
  return dir + "/" + EscapeObjectName(pipeName.substr(prefix.size()));
}

bool PipeNameUsable(const std::string& pipeName) {
  std::string path;
  try {
    path = PipeSocketPath(pipeName);
  } catch (const std::exception&) {
    return true;  // the runtime folder's trouble, not the name's
  }
  sockaddr_un addr;
  return !path.empty() && fillAddress(path, addr);
}

struct PipeServerInstance::Impl {
  std::shared_ptr<Listener> listener;
  int conn = -1;  // changed only by Connect, on the owner's thread
  std::atomic<bool> disconnected{false};
  pipe_io::CancelEvent cancel;
  ~Impl() {
    if (conn >= 0) ::close(conn);
    if (!listener) return;  // never became an instance
    std::lock_guard<std::mutex> g(gListenersLock);
    --listener->instances;
    // Copied first, since the reset may destroy the listener. The reset happens under the lock so
    // that the socket and lock file are gone before another Create can look for this path.
    std::string path = listener->path;
    listener.reset();
    auto it = gListeners.find(path);
    if (it != gListeners.end() && it->second.expired()) gListeners.erase(it);
  }
};

PipeServerInstance::PipeServerInstance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PipeServerInstance::~PipeServerInstance() = default;

// The first Create for a path opens the socket and fixes its limit, mode and access; later ones
// join it if their access matches and a slot is free. With maxInstances 2, a third live instance
// is refused with kPipeBusy.
ErrorCode PipeServerInstance::Create(const std::string& pipeName, const PipeServerOptions& options,
                                     std::unique_ptr<PipeServerInstance>& out) {
  std::string path;
  try {
    path = PipeSocketPath(pipeName);
  } catch (const std::exception&) {
    return err::kAccessDenied;
  }
  if (path.empty()) return err::kInvalidName;
  auto impl = std::make_unique<Impl>();
  if (!impl->cancel.valid()) return ErrorFromErrno(errno);
  std::lock_guard<std::mutex> g(gListenersLock);
  std::shared_ptr<Listener> l = gListeners[path].lock();
  if (l) {
    if (options.firstInstance || l->access != options.access) return err::kAccessDenied;
    if (l->instances >= l->maxInstances) return err::kPipeBusy;
  } else {
    ErrorCode e = openListener(path, options, l);
    if (e != err::kSuccess) {
      // The lookup above inserted an empty entry for this path.
      gListeners.erase(path);
      return e;
    }
    gListeners[path] = l;
  }
  ++l->instances;
  impl->listener = l;
  out.reset(new PipeServerInstance(std::move(impl)));
  return err::kSuccess;
}

ErrorCode PipeServerInstance::Connect(int timeoutMs) {
  if (impl_->conn >= 0 && !impl_->disconnected) return err::kPipeConnected;
  if (impl_->conn >= 0) {
    ::close(impl_->conn);
    impl_->conn = -1;
    impl_->disconnected = false;
  }
  for (;;) {
    ErrorCode w = pipe_io::WaitFd(impl_->listener->fd, POLLIN, impl_->cancel.fd(), timeoutMs);
    if (w != err::kSuccess) return w;
    int c = ::accept4(impl_->listener->fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (c >= 0) {
      impl_->conn = c;
      return err::kSuccess;
    }
    // Instances share the listening socket, so one client can wake several of them and all but one
    // find EAGAIN; a client that left before the accept can give ECONNABORTED. Both go back to
    // waiting.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
      return ErrorFromErrno(errno);
  }
}

// The event is not reset, so it also ends later waits of this instance; a Write that does not need
// to wait still goes through.
void PipeServerInstance::Cancel() {
  impl_->cancel.Set();
}

ErrorCode PipeServerInstance::Read(std::vector<std::uint8_t>& message, int timeoutMs) {
  if (impl_->conn < 0) return err::kPipeNotConnected;
  // Access is taken from this end's own view: an Outbound end only writes.
  if (impl_->listener->access == PipeAccess::Outbound) return err::kAccessDenied;
  return pipe_io::ReadMessage(impl_->conn, impl_->cancel.fd(), message, timeoutMs);
}

ErrorCode PipeServerInstance::Write(const void* data, std::size_t size, int timeoutMs) {
  // After Disconnect conn is still set, so the send itself fails and gives kNoData.
  if (impl_->conn < 0) return err::kPipeNotConnected;
  if (impl_->listener->access == PipeAccess::Inbound) return err::kAccessDenied;
  return pipe_io::WriteMessage(impl_->conn, impl_->cancel.fd(), data, size, timeoutMs);
}

ErrorCode PipeServerInstance::Flush() {
  // A socket message is in the reader's queue once sent; nothing stays buffered on this side.
  return impl_->conn < 0 ? err::kPipeNotConnected : err::kSuccess;
}

ErrorCode PipeServerInstance::Disconnect() {
  if (impl_->conn < 0 || impl_->disconnected) return err::kPipeNotConnected;
  // The descriptor stays open (another thread may still be writing on it) until the next
  // Connect or the end of the instance; the client sees its pipe closed now.
  ::shutdown(impl_->conn, SHUT_RDWR);
  impl_->disconnected = true;
  return err::kSuccess;
}

// False also after our own Disconnect, since only a current connection is asked.
bool PipeServerInstance::PeerClosed() const {
  return Connected() && pipe_io::HungUp(impl_->conn);
}

bool PipeServerInstance::Connected() const {
  return impl_->conn >= 0 && !impl_->disconnected;
}

ErrorCode PipeServerInstance::Peer(PipePeer& out) const {
  if (impl_->conn < 0) return err::kPipeNotConnected;
  return pipe_io::PeerOf(impl_->conn, out);
}

PipeClient::PipeClient(int fd, int cancelFd, PipeAccess access)
    : fd_(fd), cancelFd_(cancelFd), access_(access) {}

PipeClient::~PipeClient() {
  ::close(fd_);
  ::close(cancelFd_);
}

// The connection is made as soon as the server's socket queues it, so Open can succeed before an
// instance has called Connect.
ErrorCode PipeClient::Open(const std::string& pipeName, PipeAccess access, std::unique_ptr<PipeClient>& out) {
  std::string path;
  try {
    path = PipeSocketPath(pipeName);
  } catch (const std::exception&) {
    return err::kFileNotFound;
  }
  if (path.empty()) return err::kInvalidName;
  sockaddr_un addr;
  if (!fillAddress(path, addr)) return err::kInvalidName;
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return ErrorFromErrno(errno);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // Saved because close may overwrite errno.
    int e = errno;
    ::close(fd);
    if (e == EAGAIN || e == EWOULDBLOCK) return err::kPipeBusy;
    if (e == ECONNREFUSED || e == ENOENT) return err::kFileNotFound;
    return ErrorFromErrno(e);
  }
  int cancel = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (cancel < 0) {
    ::close(fd);
    return ErrorFromErrno(errno);
  }
  out.reset(new PipeClient(fd, cancel, access));
  return err::kSuccess;
}

// Success only says that the socket file was still there after about 100 ms; Open may yet return
// kPipeBusy. A limit of 500 succeeds at the fifth sleep, while one of 50 makes three sleeps and
// returns kSemTimeout.
ErrorCode PipeClient::Wait(const std::string& pipeName, int timeoutMs) {
  std::string path;
  try {
    path = PipeSocketPath(pipeName);
  } catch (const std::exception&) {
    return err::kFileNotFound;
  }
  if (path.empty()) return err::kInvalidName;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return err::kFileNotFound;
  // A connection slot cannot be seen without taking it; give the server time to free one.
  int waited = 0;
  while (waited < timeoutMs) {
    ::usleep(20 * 1000);
    waited += 20;
    if (::stat(path.c_str(), &st) != 0) return err::kFileNotFound;
    if (waited >= 100) return err::kSuccess;
  }
  return err::kSemTimeout;
}

ErrorCode PipeClient::Read(std::vector<std::uint8_t>& message, int timeoutMs) {
  if (access_ == PipeAccess::Outbound) return err::kAccessDenied;
  return pipe_io::ReadMessage(fd_, cancelFd_, message, timeoutMs);
}

ErrorCode PipeClient::Write(const void* data, std::size_t size, int timeoutMs) {
  if (access_ == PipeAccess::Inbound) return err::kAccessDenied;
  return pipe_io::WriteMessage(fd_, cancelFd_, data, size, timeoutMs);
}

void PipeClient::Cancel() {
  pipe_io::SetEvent(cancelFd_);
}

ErrorCode PipeClient::Server(PipePeer& out) const {
  return pipe_io::PeerOf(fd_, out);
}

}  // namespace platform
