#pragma once
// The server's places: at most `most` clients at once, of which one peer (a remote address, or a
// local user) holds at most `share`, so that no single host or user can take them all. Any
// thread.
#include <map>
#include <mutex>
#include <string>

class ClientPlaces {
 public:
  ClientPlaces(int most, int share);

  // Takes a place for the peer: empty when taken, otherwise why not, for the log.
  std::string take(const std::string& peer);
  // The peer's client left; the places still taken.
  int leave(const std::string& peer);
  int most() const { return m_most; }

 private:
  const int m_most;
  const int m_share;
  std::mutex m_lock;
  int m_taken = 0;
  std::map<std::string, int> m_byPeer;
};
