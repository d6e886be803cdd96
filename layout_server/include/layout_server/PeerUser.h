#pragma once
// The user that owns the other end of a TCP connection made on this machine, found from the two
// ends of the connection: first through the kernel's socket diagnostics, else in the kernel's
// tables of TCP sockets. The ends are IPv4 or IPv6 socket addresses; the client's socket may be
// of the other family (a dual-stack client of an IPv4 server holds IPv4-mapped addresses).
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <optional>
#include <string>

// peer: the client's end as the server sees it; local: the server's own end.
std::optional<uid_t> localPeerUser(const sockaddr* peer, const sockaddr* local);

// The two ways, each on its own. tables: the folder of the kernel's "tcp" and "tcp6" tables.
std::optional<uid_t> peerUserFromSocketDiagnostics(const sockaddr* peer, const sockaddr* local);
std::optional<uid_t> peerUserFromSocketTable(const sockaddr* peer, const sockaddr* local,
                                             const std::string& tables = "/proc/net");
