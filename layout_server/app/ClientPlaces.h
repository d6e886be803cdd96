#pragma once
// The server's places: at most `most` clients at once, of which one peer (a remote host, or a
// local user) holds at most `share`, so that no single host or user can take them all. An idle
// client keeps its place only while no one else needs it: when every place is taken, a peer below
// its share takes the place of the longest-idle client (no request for at least idleMs) of the
// peer that holds the most places, provided that peer holds more than the newcomer. Places may be
// kept for the peers of this machine: remote peers together hold no more than the rest, and a
// remote newcomer past them takes only a remote peer's place. Any thread.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class ClientPlaces {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kIdleMs = 30000;

  // Where a peer is: a user of this machine, or a remote host.
  enum class Side { kRemote, kLocal };

  // keptForLocal: the places no remote peer may take, fewer than `most`.
  ClientPlaces(int most, int share, int idleMs = kIdleMs, int keptForLocal = 0);

  struct Taken {
    uint64_t place = 0;      // 0: refused
    uint64_t reclaimed = 0;  // the place given up for this one (0: none): its client is to be closed
    std::string note;        // why refused, or whose place was given up, for the log
  };
  // Takes a place for the peer; it begins idle.
  Taken take(const std::string& peer, Side side, Clock::time_point now = Clock::now());
  // The place's client has a request in hand: it cannot be idle until its reply is written.
  void busy(uint64_t place);
  // The place's client waits for its next request from now on.
  void idle(uint64_t place, Clock::time_point now = Clock::now());
  // The place's client left: the places still taken, or -1 when its place was given up before.
  int leave(uint64_t place);
  int most() const { return m_most; }

 private:
  struct Place {
    std::string peer;
    Side side = Side::kRemote;
    bool busy = false;
    Clock::time_point idleSince;
  };
  // The place to give up for a peer holding `held`, or m_places.end(); remoteOnly: only a remote
  // peer's place will do.
  std::map<uint64_t, Place>::iterator idlest(int held, bool remoteOnly, Clock::time_point now);
  void drop(std::map<uint64_t, Place>::iterator place);

  const int m_most;
  const int m_share;
  const int m_kept;
  const Clock::duration m_idle;
  std::mutex m_lock;
  uint64_t m_last = 0;
  int m_remote = 0;  // the places remote peers hold
  std::map<uint64_t, Place> m_places;
  std::map<std::string, int> m_byPeer;
};
