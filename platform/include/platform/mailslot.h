#pragma once
// Mailslots ("\\HOST\mailslot\NAME"): one-way, message-atomic datagrams.
// Host "." is this computer: a Unix datagram socket <runtime>/mailslot/NAME that the server
// binds. Any other host: UDP to that host on the mailslot port (MailslotUdpPort()).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// "\\HOST\mailslot\NAME" split into host and name; false when the text has another shape.
// Case of "mailslot" is ignored; the name may not be empty.
bool ParseMailslotPath(const std::string& path, std::string* host, std::string* name);

// UDP port of remote mailslots: ORVA_MAILSLOT_PORT when set (1..65535), else 20548.
uint16_t MailslotUdpPort();

// Writing end (what opening a mailslot for writing gives).
class MailslotClient {
 public:
  MailslotClient() = default;
  ~MailslotClient();
  MailslotClient(MailslotClient&& other) noexcept;
  MailslotClient& operator=(MailslotClient&& other) noexcept;
  MailslotClient(const MailslotClient&) = delete;
  MailslotClient& operator=(const MailslotClient&) = delete;

  // Local host: fails (invalid) when no server has created the mailslot. Remote host: fails
  // when the host name does not resolve; whether anyone listens is not known.
  static MailslotClient Open(const std::string& path, std::string* error = nullptr);

  bool IsValid() const { return fd_ >= 0; }
  bool IsRemote() const { return remote_; }
  // One call, one message: delivered whole or not at all. False when it was not sent
  // (server gone, message too large, or the receiver's queue stayed full for 5 s).
  bool Write(const void* data, size_t size);
  void Close();

 private:
  int fd_ = -1;
  bool remote_ = false;
};

// Reading end: creates the mailslot and receives its messages.
class MailslotServer {
 public:
  MailslotServer() = default;
  ~MailslotServer();
  MailslotServer(MailslotServer&& other) noexcept;
  MailslotServer& operator=(MailslotServer&& other) noexcept;
  MailslotServer(const MailslotServer&) = delete;
  MailslotServer& operator=(const MailslotServer&) = delete;

  // Creates the local mailslot NAME (not a path). Fails when a live server has it already.
  // With udpPort >= 0 also receives remote messages on that UDP port (0 = any free port, see
  // UdpPort()); udpBindAddress selects the interface ("" = all).
  static MailslotServer Create(const std::string& name, std::string* error = nullptr, int udpPort = -1,
                               const std::string& udpBindAddress = "");

  bool IsValid() const { return unixFd_ >= 0; }
  const std::string& Name() const { return name_; }
  // The bound UDP port, or -1 without UDP.
  int UdpPort() const { return udpPort_; }
  // Waits up to timeoutMs (kInfinite: no limit) for one message; false on time-out or error.
  bool Read(std::vector<uint8_t>* message, int32_t timeoutMs);
  // Removes the mailslot; writers fail from then on. A forked child's copy does not remove it.
  void Close();

 private:
  int unixFd_ = -1;
  int udpFd_ = -1;
  int lockFd_ = -1;
  int udpPort_ = -1;
  int ownerPid_ = -1;
  std::string name_;
  std::string socketPath_;
};

}  // namespace platform
