#pragma once
// Where a client's address lies as seen from this host, and which peer a remote client counts
// as for its share of the places.
#include <boost/asio/ip/address.hpp>
#include <string>

enum class PeerSide {
  kThisHost,      // one of this host's own addresses: the connection was made on this machine
  kOnLink,        // on one of this host's links: a link-local address, or one of an on-link prefix
  kBeyondRouter,  // anywhere else
};

// From the host's interfaces as they are now.
PeerSide sideOf(const boost::asio::ip::address& address);

// A remote host as one peer. A host of one of the server's own links is its address (with the
// interface, for a link-local one): every host of a LAN shares its /64, and every link-local
// address lies in fe80::/64. Behind a router an IPv6 host is its /64, which one host commonly
// holds whole; an IPv4 host is its address.
std::string remotePeer(const boost::asio::ip::address& address, PeerSide side);
