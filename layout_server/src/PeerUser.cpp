#include "layout_server/PeerUser.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

constexpr int kAnswerWaitMs = 1000;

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

// The client's socket is the one whose own end is the peer and whose far end is the server.
bool sameEnds(const inet_diag_sockid& id, const sockaddr_in& peer, const sockaddr_in& local) {
  return id.idiag_sport == peer.sin_port && id.idiag_dport == local.sin_port &&
         id.idiag_src[0] == peer.sin_addr.s_addr && id.idiag_dst[0] == local.sin_addr.s_addr;
}

// An address and port as the kernel's table writes them: the address word as it lies in memory,
// the port in host order, both in hexadecimal.
std::string tableEnd(const sockaddr_in& end) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X:%04X", unsigned(end.sin_addr.s_addr), unsigned(ntohs(end.sin_port)));
  return text;
}

}  // namespace

std::optional<uid_t> peerUserFromSocketDiagnostics(const sockaddr_in& peer, const sockaddr_in& local) {
  Fd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (fd.get() < 0) return std::nullopt;
  timeval wait{kAnswerWaitMs / 1000, (kAnswerWaitMs % 1000) * 1000};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  message.request.id.idiag_sport = peer.sin_port;
  message.request.id.idiag_dport = local.sin_port;
  message.request.id.idiag_src[0] = peer.sin_addr.s_addr;
  message.request.id.idiag_dst[0] = local.sin_addr.s_addr;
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
  for (size_t at = 0; at + sizeof(nlmsghdr) <= size;) {
    const auto* h = reinterpret_cast<const nlmsghdr*>(answer + at);
    if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)) ||
        at + h->nlmsg_len > size)
      break;  // an error answer (no such socket) or the end
    const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
    if (sameEnds(found->id, peer, local)) return found->idiag_uid;
    at += NLMSG_ALIGN(h->nlmsg_len);
  }
  return std::nullopt;
}

std::optional<uid_t> peerUserFromSocketTable(const sockaddr_in& peer, const sockaddr_in& local,
                                             const std::string& table) {
  std::ifstream in(table);
  const std::string own = tableEnd(peer);
  const std::string far = tableEnd(local);
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, ownEnd, farEnd, state, queues, timer, retransmits;
    unsigned long uid = 0;
    if (!(fields >> slot >> ownEnd >> farEnd >> state >> queues >> timer >> retransmits >> uid)) continue;
    if (ownEnd == own && farEnd == far) return static_cast<uid_t>(uid);
  }
  return std::nullopt;
}

std::optional<uid_t> localPeerUser(const sockaddr_in& peer, const sockaddr_in& local) {
  if (auto uid = peerUserFromSocketDiagnostics(peer, local)) return uid;
  return peerUserFromSocketTable(peer, local);
}
