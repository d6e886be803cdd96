#pragma once
// Socket helpers shared by the server and client ends of a pipe.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ipc_errors.h"
#include "platform/named_pipe.h"

namespace platform::pipe_io {

// Sticky wake-up for blocked waits: once set, every later wait on it fails at once.
class CancelEvent {
 public:
  CancelEvent();
  ~CancelEvent();
  CancelEvent(const CancelEvent&) = delete;
  CancelEvent& operator=(const CancelEvent&) = delete;
  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void Set();

 private:
  int fd_;
};

void SetEvent(int eventFd);

// Waits for events on fd; err::kOperationAborted when cancelFd fires, err::kTimeout at the limit.
ErrorCode WaitFd(int fd, short events, int cancelFd, int timeoutMs);
// One message of at most kPipeReadLimit bytes. A closed peer or an empty message is
// err::kBrokenPipe; a longer message err::kMoreData (and is dropped).
ErrorCode ReadMessage(int fd, int cancelFd, std::vector<std::uint8_t>& message, int timeoutMs = -1);
ErrorCode WriteMessage(int fd, int cancelFd, const void* data, std::size_t size, int timeoutMs);
bool HungUp(int fd);
ErrorCode PeerOf(int fd, PipePeer& out);

}  // namespace platform::pipe_io
