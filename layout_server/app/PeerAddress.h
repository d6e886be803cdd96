#pragma once
// Where a client's address lies as seen from this host, and which peer a client counts as: for
// its share of the places, and for everything else the server keeps per peer.
#include <sys/types.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <optional>
#include <string>

enum class PeerSide {
  kThisHost,      // one of this host's own addresses: the connection was made on this machine
  kOnLink,        // on one of this host's links: a link-local address, or one of an on-link prefix
  kBeyondRouter,  // anywhere else
};

// A mapped IPv4 address stands for the IPv4 address it holds.
boost::asio::ip::address unmapped(const boost::asio::ip::address& address);

// From the host's interfaces as they are now.
PeerSide sideOf(const boost::asio::ip::address& address);

// A remote host as one peer, whatever number of addresses it uses. A host of one of the server's
// own links is the link-layer address this host reaches it by, with the interface ("<address> on
// <interface>"), as the neighbour table holds it; without one, as behind a router. Behind a router
// an IPv6 host is its /64, which one host commonly holds whole (a link-local one: fe80::/64 on its
// interface); an IPv4 host is its address.
std::string remotePeer(const boost::asio::ip::address& address, PeerSide side);

struct Peer {
  // One value a peer: "user <uid>" (or "an unknown local user") for a connection made on this
  // machine, from any of its addresses; remotePeer's name for a remote host; "an unknown peer"
  // when the connection's ends cannot be had (it was reset meanwhile).
  std::string name;
  bool local = false;         // made on this machine
  std::optional<uid_t> user;  // the local user that made it, when found
  bool known = false;         // told apart from other peers: a remote host, or a local user found
};

// The peer of an accepted connection, as its ends and the host's tables are now.
Peer peerOf(const boost::asio::ip::tcp::socket& connection);
