#pragma once
// Message sockets of the runtime folder (SOCK_SEQPACKET Unix sockets): a descriptor owner,
// connect, listen, and whole-message send and receive with an optional passed descriptor.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Connects to a listening socket at path; invalid on failure (errno kept).
UniqueFd SeqpacketConnect(const std::string& path);
// Binds and listens at path (a stale socket file is replaced), with the given file mode.
UniqueFd SeqpacketListen(const std::string& path, unsigned mode);

// Sends one message, with fd_to_pass (>= 0) attached. Retries on EINTR; false on failure.
bool SendMessage(int socket, const std::vector<uint8_t>& bytes, int fd_to_pass = -1);
enum class SendResult { kSent, kWouldBlock, kFailed };
// SendMessage without waiting: kWouldBlock, and nothing sent, while the peer's queue is full.
SendResult TrySendMessage(int socket, const std::vector<uint8_t>& bytes);
// Receives one message into *bytes (at most max_length; a longer one is cut and reported as
// truncated through *truncated). A passed descriptor lands in *passed (else invalid).
// Returns false at end of stream or on error.
bool ReceiveMessage(int socket, size_t max_length, std::vector<uint8_t>* bytes, UniqueFd* passed,
                    bool* truncated);
// The same into a buffer that the caller keeps from one message to the next (nothing of it is
// cleared first); *length receives the message's length.
bool ReceiveMessage(int socket, uint8_t* buffer, size_t capacity, size_t* length, UniqueFd* passed,
                    bool* truncated);

// The peer's user id (SO_PEERCRED); false when unknown.
bool PeerUid(int socket, uint32_t* uid);

}  // namespace platform
