/*
 * Hands out numbered places to clients and decides who is refused or displaced when they run
 * short. A client enters through take, alternates between busy and idle as requests come and go,
 * and ends with leave. The place table, the count per peer and the remote count describe the same
 * state, so they change together under one lock. take and leave both remove places through drop,
 * which keeps the three in step.
 */
#include "ClientPlaces.h"

#include <tuple>

ClientPlaces::ClientPlaces(int most, int share, int idleMs, int keptForLocal)
    : m_most(most), m_share(share), m_kept(keptForLocal), m_idle(std::chrono::milliseconds(idleMs)) {}

ClientPlaces::Taken ClientPlaces::take(const std::string& peer, Side side, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto found = m_byPeer.find(peer);
  const int held = found == m_byPeer.end() ? 0 : found->second;
  // With 10 places and 2 kept, a remote newcomer meets this once 8 are remote, even if others are
  // free. Keeping 0 turns the limit off.
  const bool remoteFull = m_kept > 0 && side == Side::kRemote && m_remote >= m_most - m_kept;
  Taken taken;
  if (int(m_places.size()) >= m_most || remoteFull) {
    // A peer already at its share never displaces anyone.
    const auto given = held < m_share ? idlest(held, remoteFull, now) : m_places.end();
    if (given == m_places.end()) {
      taken.note = remoteFull ? "refused a connection of " + peer + ": remote hosts hold at most " +
                                    std::to_string(m_most - m_kept) + " of the " + std::to_string(m_most) +
                                    " places, the rest are kept for this machine's users"
                              : "refused a connection: " + std::to_string(m_places.size()) +
                                    " clients are served (at most " + std::to_string(m_most) + ")";
      return taken;
    }
    const auto idleS =
        std::chrono::duration_cast<std::chrono::seconds>(now - given->second.idleSince).count();
    // The note reads the old holder's name, so it must be built before drop erases that entry.
    taken.note = "closed an idle connection of " + given->second.peer + " for one of " + peer +
                 ": no request for " + std::to_string(idleS) + " s";
    taken.reclaimed = given->first;
    drop(given);
  } else if (held >= m_share) {
    taken.note = "refused a connection of " + peer + ": one peer holds at most " + std::to_string(m_share) +
                 " of the " + std::to_string(m_most) + " places";
    return taken;
  }
  ++m_byPeer[peer];
  if (side == Side::kRemote) ++m_remote;
  // Numbers start at 1, leaving 0 to mean refused, and are not reused. A late leave for a
  // reclaimed place thus returns -1 instead of freeing its successor's place.
  taken.place = ++m_last;
  m_places[taken.place] = Place{peer, side, false, now};
  return taken;
}

// Ranks by places held first and idle time second: a client idle 40 s whose peer holds 3 beats one
// idle 90 s whose peer holds 2. Peers holding no more than the newcomer are skipped, so the
// newcomer cannot displace itself. The caller must hold the lock.
std::map<uint64_t, ClientPlaces::Place>::iterator ClientPlaces::idlest(int held, bool remoteOnly,
                                                                       Clock::time_point now) {
  auto best = m_places.end();
  std::tuple<int, Clock::duration> bestRank{};
  for (auto it = m_places.begin(); it != m_places.end(); ++it) {
    const Place& p = it->second;
    const int peerHeld = m_byPeer.at(p.peer);
    if (p.busy || now - p.idleSince < m_idle || peerHeld <= held || (remoteOnly && p.side != Side::kRemote))
      continue;
    const std::tuple<int, Clock::duration> rank{peerHeld, now - p.idleSince};
    if (best == m_places.end() || rank > bestRank) best = it, bestRank = rank;
  }
  return best;
}

void ClientPlaces::busy(uint64_t place) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_places.find(place);
  if (it != m_places.end()) it->second.busy = true;
}

void ClientPlaces::idle(uint64_t place, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_places.find(place);
  if (it == m_places.end()) return;
  it->second.busy = false;
  it->second.idleSince = now;
}

int ClientPlaces::leave(uint64_t place) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_places.find(place);
  if (it == m_places.end()) return -1;
  drop(it);
  return int(m_places.size());
}

// The caller must hold the lock. A peer's count is erased at zero so that the map does not grow
// with past peers, and the place goes last because its peer and side are read first.
void ClientPlaces::drop(std::map<uint64_t, Place>::iterator place) {
  auto peer = m_byPeer.find(place->second.peer);
  if (--peer->second <= 0) m_byPeer.erase(peer);
  if (place->second.side == Side::kRemote) --m_remote;
  m_places.erase(place);
}
