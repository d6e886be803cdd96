#pragma once
// A blocking TCP client for Plavex: each request goes out in one write, and a reply is read
// either to a known length or until the server has been quiet for a moment.
#include <cstdint>
#include <string>

namespace plavex_client {

class TcpClient {
 public:
  TcpClient() = default;
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  // from: the local address to connect from (any when empty). A link-local IPv6 address names
  // its interface: "fe80::1%eth0".
  bool connect(const std::string& address, uint16_t port, const std::string& from = {});
  void close();
  // Ends the connection with a reset instead of an orderly close.
  void reset();
  bool send(const std::string& bytes);
  // Reads until `expected` bytes came (0: until quietMs passed without data after the first
  // byte), the peer closed, or waitMs passed without any byte.
  std::string read(size_t expected, int waitMs = 30000, int quietMs = 100);
  // Reads a reply: a render's full image when it starts with '0', else whatever text came.
  std::string readRenderReply(int32_t width, int32_t height, int waitMs = 30000);
  // True when the server ended the connection (end of stream) within waitMs.
  bool closedByPeer(int waitMs);
  // True when nothing arrived within waitMs.
  bool silent(int waitMs);

 private:
  // One poll and receive; -1 error or closed, 0 timeout, else bytes appended.
  int receive(std::string& into, size_t limit, int waitMs);

  int fd_ = -1;
  bool closed_ = false;
};

}  // namespace plavex_client
