#pragma once
// Message-mode named pipes. "\\.\pipe\NAME" is a SOCK_SEQPACKET socket at <runtime>/pipe/NAME;
// one pipe message is one socket message. Server ends are instances of one listening socket per
// process; clients connect to it. All descriptors are close-on-exec (never inherited).
#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ipc_errors.h"

namespace platform {

// Largest message a pipe read takes; a longer one fails with err::kMoreData and is discarded.
constexpr std::size_t kPipeReadLimit = 4096;

enum class PipeAccess { Inbound, Outbound, Duplex };

// Who sits at the other end of a connected pipe.
struct PipePeer {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

// Socket path of a pipe name; empty when the name is not of the form "\\.\pipe\NAME".
std::string PipeSocketPath(const std::string& pipeName);
// Whether a pipe of this name can be made or opened here: false where Create and Open fail with
// err::kInvalidName (not of that form, or a socket path too long for a socket's address).
bool PipeNameUsable(const std::string& pipeName);

struct PipeServerOptions {
  PipeAccess access = PipeAccess::Duplex;
  unsigned maxInstances = 255;
  // Fails with err::kAccessDenied when the pipe already exists (here or in another process).
  bool firstInstance = false;
  // Socket file mode; the pipe folder belongs to the creating user and admits only its group.
  unsigned mode = 0660;
};

class PipeConnection;

// One server instance of a named pipe.
class PipeServerInstance {
 public:
  static ErrorCode Create(const std::string& pipeName, const PipeServerOptions& options,
                          std::unique_ptr<PipeServerInstance>& out);
  ~PipeServerInstance();
  PipeServerInstance(const PipeServerInstance&) = delete;
  PipeServerInstance& operator=(const PipeServerInstance&) = delete;

  // Waits without limit (timeoutMs -1) or up to timeoutMs (then err::kTimeout) for a client (one
  // that connected first counts). Fails with err::kOperationAborted after Cancel().
  ErrorCode Connect(int timeoutMs = -1);
  // Releases a pending Connect() or Read() from another thread.
  void Cancel();

  // Waits up to timeoutMs (-1: no limit) for a message; err::kTimeout when none came.
  ErrorCode Read(std::vector<std::uint8_t>& message, int timeoutMs = -1);
  // Writes one message; fails with err::kTimeout when the client does not take it in time.
  ErrorCode Write(const void* data, std::size_t size, int timeoutMs = -1);
  ErrorCode Flush();
  ErrorCode Disconnect();
  // True once a connected client has closed its end (non-blocking check).
  bool PeerClosed() const;
  bool Connected() const;
  ErrorCode Peer(PipePeer& out) const;

 private:
  struct Impl;
  explicit PipeServerInstance(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Client end of a named pipe.
class PipeClient {
 public:
  // Opens an existing pipe: err::kFileNotFound when nobody serves it, err::kPipeBusy when
  // every instance is taken.
  static ErrorCode Open(const std::string& pipeName, PipeAccess access, std::unique_ptr<PipeClient>& out);
  // Waits up to timeoutMs for the pipe to accept a connection (err::kSemTimeout when it did not).
  static ErrorCode Wait(const std::string& pipeName, int timeoutMs);
  ~PipeClient();
  PipeClient(const PipeClient&) = delete;
  PipeClient& operator=(const PipeClient&) = delete;

  // Waits up to timeoutMs (-1: no limit) for a message; err::kTimeout when none came.
  ErrorCode Read(std::vector<std::uint8_t>& message, int timeoutMs = -1);
  ErrorCode Write(const void* data, std::size_t size, int timeoutMs = -1);
  // Ends a pending Read() from another thread.
  void Cancel();
  // The server process (credentials taken when it created the pipe).
  ErrorCode Server(PipePeer& out) const;

 private:
  PipeClient(int fd, int cancelFd, PipeAccess access);
  int fd_;
  int cancelFd_;
  PipeAccess access_;
};

}  // namespace platform
