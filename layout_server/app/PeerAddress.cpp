/*
 * Works out who is at the far end of a TCP connection and gives that peer a name. peerOf first
 * reduces mapped addresses to IPv4, then sideOf compares the address with this host's interfaces.
 * Connections from this host are named by user; others go to remotePeer, which prefers the
 * link-layer address and falls back to the IP address or its prefix. The order matters, since the
 * link-layer look-up is only tried for peers found to be on a link.
 */
#include "PeerAddress.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <boost/asio/ip/network_v6.hpp>
#include <cstring>
#include <memory>

#include "LinkNeighbour.h"
#include "layout_server/PeerUser.h"

namespace asio = boost::asio;

namespace {

// Both sides must be in network byte order, as the socket structures and to_bytes are.
template <size_t N>
bool sameBytes(const void* own, const std::array<unsigned char, N>& address) {
  return std::memcmp(own, address.data(), N) == 0;
}

// Whether the address lies in the prefix of the interface's address under its netmask.
bool inPrefix(const std::array<unsigned char, 16>& address, const in6_addr& own, const in6_addr& mask) {
  // Only bits set in the mask count: under a mask byte of f0, 12 and 1f match because they differ
  // in the low half alone.
  for (size_t i = 0; i < address.size(); ++i)
    if ((address[i] ^ own.s6_addr[i]) & mask.s6_addr[i]) return false;
  return true;
}

std::string interfaceName(unsigned index) {
  char name[IF_NAMESIZE] = {};
  // The interface may have no name to give, for instance when it has just been removed; index 7
  // then reads "interface 7".
  return ::if_indextoname(index, name) ? std::string(name) : "interface " + std::to_string(index);
}

}  // namespace

// An IPv6 socket reports IPv4 clients in mapped form. Without this step they would miss the IPv4
// comparisons in sideOf and be named by a prefix they all share.
asio::ip::address unmapped(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  return address;
}

// An exact match with an own address decides at once, while a prefix match is only noted, because
// a later interface may still hold the exact address. If the interfaces cannot be listed, only
// link-local addresses count as on the link.
PeerSide sideOf(const asio::ip::address& address) {
  bool onLink = address.is_v6() && address.to_v6().is_link_local();
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return onLink ? PeerSide::kOnLink : PeerSide::kBeyondRouter;
  const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owned(list, &::freeifaddrs);
  for (const ifaddrs* a = list; a; a = a->ifa_next) {
    // An interface without an address is listed with a null pointer.
    if (!a->ifa_addr) continue;
    if (a->ifa_addr->sa_family == AF_INET && address.is_v4()) {
      const auto& own = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr;
      if (sameBytes(&own, address.to_v4().to_bytes())) return PeerSide::kThisHost;
      const auto bytes = address.to_v4().to_uint();
      if (a->ifa_netmask && a->ifa_netmask->sa_family == AF_INET) {
        const uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr);
        // With a 24-bit mask, hosts 5 and 9 of one network differ only in bits that the mask
        // clears, so the result is 0.
        if (((bytes ^ ntohl(own.s_addr)) & mask) == 0) onLink = true;
      }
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
  if (side == PeerSide::kOnLink)
    if (const auto neighbour = linkNeighbour(address))
      return neighbour->linkAddress + " on " + interfaceName(neighbour->interfaceIndex);
  if (!address.is_v6()) return address.to_string();
  const auto v6 = address.to_v6();
  // Link-local addresses have the same prefix on every link, so only the interface tells the links
  // apart.
  if (v6.is_link_local()) return "fe80::/64 on " + interfaceName(unsigned(v6.scope_id()));
  // One host can use many addresses within its 64-bit prefix, so they all share one name;
  // canonical clears the host bits to make the text equal.
  return asio::ip::make_network_v6(v6, 64).canonical().to_string();
}

Peer peerOf(const asio::ip::tcp::socket& connection) {
  boost::system::error_code e1, e2;
  const auto far = connection.remote_endpoint(e1);
  const auto near = connection.local_endpoint(e2);
  Peer peer;
  if (e1 || e2) {
    peer.name = "an unknown peer";
    return peer;
  }
  const asio::ip::address address = unmapped(far.address());
  // Loopback is settled first because an interface lists only its own loopback address, not the
  // whole range.
  const PeerSide side = address.is_loopback() ? PeerSide::kThisHost : sideOf(address);
  if (side != PeerSide::kThisHost) {
    peer.name = remotePeer(address, side);
    peer.known = true;
    return peer;
  }
  // Every address of this host is this machine, so there the user is the peer, whatever the
  // address.
  peer.local = true;
  // The look-up gets the endpoints as the socket reports them, not the unmapped address. Without a
  // user the peer stays local but is not known.
  peer.user = localPeerUser(far.data(), near.data());
  peer.name = peer.user ? "user " + std::to_string(*peer.user) : "an unknown local user";
  peer.known = peer.user.has_value();
  return peer;
}
