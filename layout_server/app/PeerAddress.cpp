#include "PeerAddress.h"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <boost/asio/ip/network_v6.hpp>
#include <cstring>
#include <memory>

namespace asio = boost::asio;

namespace {

template <size_t N>
bool sameBytes(const void* own, const std::array<unsigned char, N>& address) {
  return std::memcmp(own, address.data(), N) == 0;
}

// Whether the address lies in the prefix of the interface's address under its netmask.
bool inPrefix(const std::array<unsigned char, 16>& address, const in6_addr& own, const in6_addr& mask) {
  for (size_t i = 0; i < address.size(); ++i)
    if ((address[i] ^ own.s6_addr[i]) & mask.s6_addr[i]) return false;
  return true;
}

}  // namespace

PeerSide sideOf(const asio::ip::address& address) {
  bool onLink = address.is_v6() && address.to_v6().is_link_local();
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return onLink ? PeerSide::kOnLink : PeerSide::kBeyondRouter;
  const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owned(list, &::freeifaddrs);
  for (const ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr) continue;
    if (a->ifa_addr->sa_family == AF_INET && address.is_v4()) {
      if (sameBytes(&reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, address.to_v4().to_bytes()))
        return PeerSide::kThisHost;
    } else if (a->ifa_addr->sa_family == AF_INET6 && address.is_v6()) {
      const auto bytes = address.to_v6().to_bytes();
      const in6_addr& own = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr;
      if (sameBytes(&own, bytes)) return PeerSide::kThisHost;
      if (a->ifa_netmask && a->ifa_netmask->sa_family == AF_INET6 &&
          inPrefix(bytes, own, reinterpret_cast<const sockaddr_in6*>(a->ifa_netmask)->sin6_addr))
        onLink = true;
    }
  }
  return onLink ? PeerSide::kOnLink : PeerSide::kBeyondRouter;
}

std::string remotePeer(const asio::ip::address& address, PeerSide side) {
  if (address.is_v6() && side == PeerSide::kBeyondRouter)
    return asio::ip::make_network_v6(address.to_v6(), 64).canonical().to_string();
  return address.to_string();
}
