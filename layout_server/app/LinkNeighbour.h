#pragma once
// The link-layer address by which this host reaches a neighbour of one of its links, from the
// kernel's neighbour table: the one thing all the addresses of one host on a link have in common.
#include <boost/asio/ip/address.hpp>
#include <optional>
#include <string>

struct LinkNeighbour {
  unsigned interfaceIndex = 0;
  std::string linkAddress;  // its bytes in hexadecimal, colon-separated
};

// The table's entry for the address (on the interface of its scope, for a link-local one), as the
// table is now; none without an entry that holds a link-layer address (the neighbour was never
// resolved or could not be, or its link has no such addresses), or when the table cannot be read.
std::optional<LinkNeighbour> linkNeighbour(const boost::asio::ip::address& address);
