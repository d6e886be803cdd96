/*
 * Asks the kernel over a netlink socket for its neighbour table and picks the entry for one
 * address. linkNeighbour turns the address into raw bytes, requests a dump for its family and
 * walks the replies; matching checks each message and extracts the link-layer address. Each call
 * opens its own socket and keeps nothing afterwards. A failure, a timeout or the end of the dump
 * all give an empty result.
 */
#include "LinkNeighbour.h"

#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/seqpacket.h"

namespace {

constexpr int kAnswerWaitMs = 1000;
// A fixed number is enough, since each call sends a single request on a socket of its own.
constexpr uint32_t kSequence = 1;

// An entry whose link-layer address is known: confirmed, learnt and not yet disproved, or set by hand.
bool resolved(const ndmsg& entry) {
  return (entry.ndm_state & (NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE | NUD_PERMANENT)) != 0;
}

// The bytes 0a and 1b become "0a:1b". The buffer's four characters hold a colon, two digits and
// the terminating null.
std::string hexBytes(const unsigned char* bytes, size_t count) {
  std::string text;
  char part[4];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(part, sizeof part, i ? ":%02x" : "%02x", bytes[i]);
    text += part;
  }
  return text;
}

// The entry's link-layer address when it is one for `wanted` (on `interfaceIndex`, unless 0).
std::optional<LinkNeighbour> matching(const nlmsghdr& header, const std::vector<unsigned char>& wanted,
                                      unsigned interfaceIndex) {
  // The length must cover the ndmsg before the payload is read as one.
  if (header.nlmsg_type != RTM_NEWNEIGH || header.nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg)))
    return std::nullopt;
  const auto* entry = static_cast<const ndmsg*>(NLMSG_DATA(&header));
  if (!resolved(*entry) || (interfaceIndex && unsigned(entry->ndm_ifindex) != interfaceIndex))
    return std::nullopt;
  // The address and the link-layer attribute may come in either order, so both are collected
  // before deciding.
  bool sameAddress = false;
  std::optional<LinkNeighbour> found;
  // These are the bytes left for attributes; RTA_NEXT lowers the count and RTA_OK stops the loop
  // when no whole attribute fits.
  int left = int(header.nlmsg_len - NLMSG_LENGTH(sizeof(ndmsg)));
  for (const rtattr* a =
           reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(entry) + NLMSG_ALIGN(sizeof(ndmsg)));
       RTA_OK(a, left); a = RTA_NEXT(a, left)) {
    const auto* data = static_cast<const unsigned char*>(RTA_DATA(a));
    const size_t size = RTA_PAYLOAD(a);
    if (a->rta_type == NDA_DST) {
      // Sizes are compared first, so memcmp never reads beyond a shorter attribute.
      sameAddress = size == wanted.size() && std::memcmp(data, wanted.data(), size) == 0;
    } else if (a->rta_type == NDA_LLADDR && size > 0) {
      // A link-layer address of all zeros identifies no one, so it counts as none.
      bool zero = true;
      for (size_t i = 0; i < size; ++i) zero = zero && data[i] == 0;
      if (!zero) found = LinkNeighbour{unsigned(entry->ndm_ifindex), hexBytes(data, size)};
    }
  }
  return sameAddress ? found : std::nullopt;
}

}  // namespace

std::optional<LinkNeighbour> linkNeighbour(const boost::asio::ip::address& address) {
  std::vector<unsigned char> wanted;
  unsigned interfaceIndex = 0;
  int family = AF_INET;
  if (address.is_v4()) {
    const auto bytes = address.to_v4().to_bytes();
    wanted.assign(bytes.begin(), bytes.end());
  } else {
    const auto v6 = address.to_v6();
    const auto bytes = v6.to_bytes();
    wanted.assign(bytes.begin(), bytes.end());
    family = AF_INET6;
    // Link-local addresses can repeat on different links, so the scope narrows the search. A scope
    // of 0 leaves it open to any interface.
    if (v6.is_link_local()) interfaceIndex = unsigned(v6.scope_id());
  }
  const platform::UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (!fd.Valid()) return std::nullopt;
  timeval wait{kAnswerWaitMs / 1000, (kAnswerWaitMs % 1000) * 1000};
  ::setsockopt(fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  struct {
    nlmsghdr header;
    ndmsg request;
  } message{};
  message.header.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
  message.header.nlmsg_type = RTM_GETNEIGH;
  // The dump flag requests the whole table of the family, so the filtering by address happens here
  // in matching.
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.header.nlmsg_seq = kSequence;
  message.request.ndm_family = uint8_t(family);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd.Get(), &message, message.header.nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel),
               sizeof kernel) != ssize_t(message.header.nlmsg_len))
    return std::nullopt;

  // The kernel writes a dump in parts of up to 32 KB.
  alignas(nlmsghdr) char answer[32768];
  for (;;) {
    // The receive timeout applies to each call, not to the whole dump. A timeout, an error or an
    // empty read ends the search.
    const ssize_t length = ::recv(fd.Get(), answer, sizeof answer, 0);
    if (length <= 0) return std::nullopt;
    const size_t size = size_t(length);
    for (size_t at = 0; at + sizeof(nlmsghdr) <= size;) {
      const auto* h = reinterpret_cast<const nlmsghdr*>(answer + at);
      // A length below the header size could stop the walk from advancing, and one beyond the
      // received bytes would lead reads past them.
      if (h->nlmsg_len < sizeof(nlmsghdr) || at + h->nlmsg_len > size) return std::nullopt;
      // Advancing before the checks lets continue move on to the next message; h still points at
      // the current one. Messages start on 4-byte boundaries, so a length of 30 advances by 32.
      at += NLMSG_ALIGN(h->nlmsg_len);
      if (h->nlmsg_seq != kSequence) continue;
      if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) return std::nullopt;
      if (auto found = matching(*h, wanted, interfaceIndex)) return found;
    }
  }
}
