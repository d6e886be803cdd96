#pragma once
// The user that owns the other end of a TCP connection made on this machine, found from the two
// ends of the connection: first through the kernel's socket diagnostics, else in the kernel's
// table of TCP sockets.
#include <netinet/in.h>
#include <sys/types.h>

#include <optional>
#include <string>

// peer: the client's end as the server sees it; local: the server's own end.
std::optional<uid_t> localPeerUser(const sockaddr_in& peer, const sockaddr_in& local);

// The two ways, each on its own.
std::optional<uid_t> peerUserFromSocketDiagnostics(const sockaddr_in& peer, const sockaddr_in& local);
std::optional<uid_t> peerUserFromSocketTable(const sockaddr_in& peer, const sockaddr_in& local,
                                             const std::string& table = "/proc/net/tcp");
