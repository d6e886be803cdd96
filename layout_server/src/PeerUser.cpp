/*
 * Finds the user who owns the client's end of a TCP connection on this host, from the two socket
 * addresses of the connection. The kernel's socket diagnostics are asked first, over netlink, and
 * its text tables are searched when they give no answer. Both ways try the connection in each
 * address family that can express it, and accept an entry only when both ends match. An empty
 * result means the owner could not be determined.
 */
#include "layout_server/PeerUser.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

constexpr int kAnswerWaitMs = 1000;

// Closes its descriptor on every way out of a scope. Copying is deleted because two owners would
// close the same number twice; a negative value, from a failed call, is held but not closed.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// One end as the kernel keeps it for a socket of one family: the address words as they lie in
// memory (one for IPv4, four for IPv6) and the port in network order.
struct End {
  uint32_t words[4] = {};
  uint16_t port = 0;
};

// The client's socket as one family would hold it: its own end and the server's.
struct Form {
  int family;
  End own, far;
};

// Writes an address as a socket of the given family would hold it. The end must come in zeroed, as
// the mapped form sets just its last two words. False when the address has no such form, as for
// ::1 in IPv4.
bool toEnd(const sockaddr* address, int family, End& end) {
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    end.port = v4->sin_port;
    if (family == AF_INET) {
      end.words[0] = v4->sin_addr.s_addr;
    } else {  // the mapped form ::ffff:a.b.c.d
      end.words[2] = htonl(0xffff);
      end.words[3] = v4->sin_addr.s_addr;
    }
    return true;
  }
  if (address->sa_family != AF_INET6) return false;
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
  end.port = v6->sin6_port;
  std::memcpy(end.words, &v6->sin6_addr, sizeof end.words);
  if (family == AF_INET6) return true;
  if (!IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) return false;
  // The IPv4 address is the last word of the mapped form; it moves to the front and the rest is
  // zeroed, as in an end built from an IPv4 address.
  end.words[0] = end.words[3];
  end.words[1] = end.words[2] = end.words[3] = 0;
  return true;
}

// The forms the client's socket may have, its own family first.
std::vector<Form> forms(const sockaddr* peer, const sockaddr* local) {
  std::vector<Form> found;
  const int first = peer->sa_family == AF_INET6 ? AF_INET6 : AF_INET;
  for (int family : {first, first == AF_INET ? AF_INET6 : AF_INET}) {
    Form form{family, {}, {}};
    if (toEnd(peer, family, form.own) && toEnd(local, family, form.far)) found.push_back(form);
  }
  return found;
}

bool sameEnds(const inet_diag_sockid& id, const Form& form) {
  // An IPv4 address fills one word, so only 4 bytes are compared, against 16 for IPv6.
  const size_t words = form.family == AF_INET ? 1 : 4;
  return id.idiag_sport == form.own.port && id.idiag_dport == form.far.port &&
         std::memcmp(id.idiag_src, form.own.words, words * 4) == 0 &&
         std::memcmp(id.idiag_dst, form.far.words, words * 4) == 0;
}

// noDescriptor: set when the socket could not be made for want of a descriptor.
std::optional<uid_t> askDiagnostics(const Form& form, bool& noDescriptor) {
  Fd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (fd.get() < 0) {
    // Written only on this path, so the caller must start it at false.
    noDescriptor = errno == EMFILE || errno == ENFILE;
    return std::nullopt;
  }
  // Bounds the recv below, so a missing answer cannot block the caller. The milliseconds are split
  // into seconds and microseconds: 1000 gives 1 and 0, 1500 would give 1 and 500000.
  timeval wait{kAnswerWaitMs / 1000, (kAnswerWaitMs % 1000) * 1000};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = uint8_t(form.family);
  message.request.sdiag_protocol = IPPROTO_TCP;
  // All state bits are set, so no TCP state is excluded.
  message.request.idiag_states = ~0u;
  // On one host a connection has two sockets with mirrored ends. The client's end goes in as the
  // source; swapped, the query would describe the server's own socket and yield the server's user.
  message.request.id.idiag_sport = form.own.port;
  message.request.id.idiag_dport = form.far.port;
  std::memcpy(message.request.id.idiag_src, form.own.words, sizeof form.own.words);
  std::memcpy(message.request.id.idiag_dst, form.far.words, sizeof form.far.words);
  // No cookie is known for the socket, so the kernel is told to match by addresses and ports
  // alone.
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd.get(), &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof message))
    return std::nullopt;

  alignas(nlmsghdr) char answer[8192];
  const ssize_t length = ::recv(fd.get(), answer, sizeof answer, 0);
  if (length <= 0) return std::nullopt;
  const size_t size = static_cast<size_t>(length);
  // A message is read only if its header fits, its length covers an inet_diag_msg and it ends
  // within the bytes received.
  for (size_t at = 0; at + sizeof(nlmsghdr) <= size;) {
    const auto* h = reinterpret_cast<const nlmsghdr*>(answer + at);
    if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)) ||
        at + h->nlmsg_len > size)
      break;  // an error answer (no such socket) or the end
    const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
    // The answer is checked against both ends; a listening socket on the same port, having no far
    // end, does not pass.
    if (sameEnds(found->id, form)) return found->idiag_uid;
    // Messages start at multiples of four bytes, so a length of 90 advances by 92.
    at += NLMSG_ALIGN(h->nlmsg_len);
  }
  return std::nullopt;
}

// An end as the kernel's tables write it: each address word as it lies in memory, the port in
// host order, all in hexadecimal.
std::string tableEnd(const End& end, int family) {
  std::string text;
  char word[16];
  for (int i = 0; i < (family == AF_INET ? 1 : 4); ++i) {
    std::snprintf(word, sizeof word, "%08X", unsigned(end.words[i]));
    text += word;
  }
  std::snprintf(word, sizeof word, ":%04X", unsigned(ntohs(end.port)));
  return text + word;
}

// A table that cannot be opened reads as having no lines and gives an empty result.
std::optional<uid_t> searchTable(const Form& form, const std::string& tables) {
  std::ifstream in(tables + (form.family == AF_INET ? "/tcp" : "/tcp6"));
  const std::string own = tableEnd(form.own, form.family);
  const std::string far = tableEnd(form.far, form.family);
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, ownEnd, farEnd, state, queues, timer, retransmits;
    unsigned long uid = 0;
    // The user is the eighth column; the seven before it are read as text to get there, and a line
    // too short for it is skipped.
    if (!(fields >> slot >> ownEnd >> farEnd >> state >> queues >> timer >> retransmits >> uid)) continue;
    if (ownEnd == own && farEnd == far) return static_cast<uid_t>(uid);
  }
  return std::nullopt;
}

std::optional<uid_t> diagnostics(const sockaddr* peer, const sockaddr* local, bool& noDescriptor) {
  for (const Form& form : forms(peer, local))
    if (auto uid = askDiagnostics(form, noDescriptor)) return uid;
  return std::nullopt;
}

}  // namespace

std::optional<uid_t> peerUserFromSocketDiagnostics(const sockaddr* peer, const sockaddr* local) {
  bool noDescriptor = false;
  return diagnostics(peer, local, noDescriptor);
}

std::optional<uid_t> peerUserFromSocketTable(const sockaddr* peer, const sockaddr* local,
                                             const std::string& tables) {
  for (const Form& form : forms(peer, local))
    if (auto uid = searchTable(form, tables)) return uid;
  return std::nullopt;
}

std::optional<uid_t> localPeerUser(const sockaddr* peer, const sockaddr* local) {
  bool noDescriptor = false;
  // A refused query, a timeout and an answer that does not match all lead on to the table.
  if (auto uid = diagnostics(peer, local, noDescriptor)) return uid;
  // Reading the table takes a descriptor too.
  if (noDescriptor) return std::nullopt;
  return peerUserFromSocketTable(peer, local);
}
