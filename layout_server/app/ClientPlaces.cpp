#include "ClientPlaces.h"

ClientPlaces::ClientPlaces(int most, int share) : m_most(most), m_share(share) {}

std::string ClientPlaces::take(const std::string& peer) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_taken >= m_most)
    return "refused a connection: " + std::to_string(m_taken) + " clients are served (at most " +
           std::to_string(m_most) + ")";
  int& held = m_byPeer[peer];
  if (held >= m_share)
    return "refused a connection of " + peer + ": one peer holds at most " + std::to_string(m_share) +
           " of the " + std::to_string(m_most) + " places";
  ++held;
  ++m_taken;
  return {};
}

int ClientPlaces::leave(const std::string& peer) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_byPeer.find(peer);
  if (it != m_byPeer.end() && --it->second <= 0) m_byPeer.erase(it);
  return --m_taken;
}
