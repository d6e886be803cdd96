#pragma once
// A TCP port of the test's own, held while the object lives: a socket bound to it on every
// address (dual-stack, else IPv4 only), with address reuse and never listening. The system hands
// the port to no other socket (neither to a bind of port 0 nor to an outgoing connection), and no
// socket without address reuse may bind it; a server of the test that binds it with address
// reuse, as servers here do, still listens on it.
#include <cstdint>

namespace orva_test {

class ReservedPort {
 public:
  ReservedPort();
  ~ReservedPort();
  ReservedPort(ReservedPort&& other) noexcept;
  ReservedPort& operator=(ReservedPort&&) = delete;
  ReservedPort(const ReservedPort&) = delete;
  ReservedPort& operator=(const ReservedPort&) = delete;

  // 0 when no port could be had.
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace orva_test
