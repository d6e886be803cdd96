// Which idle client gives up its place once every place is taken: the clients held, each by its
// peer, idle for a while or with a request in hand, and the peer that then arrives.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ClientPlaces.h"

namespace {

using Clock = ClientPlaces::Clock;
constexpr ClientPlaces::Side kRemote = ClientPlaces::Side::kRemote, kLocal = ClientPlaces::Side::kLocal;

struct Held {
  const char* peer;
  int idleS;
  bool busy;
};

TEST(ClientPlaces, AFullServerGivesTheLongestIdlePlaceOfTheLargestHolderToANewcomerBelowItsShare) {
  const struct {
    const char* name;
    int most, share;
    std::vector<Held> held;
    const char* newcomer;
    int gives;  // the index of the place given up, -1: refused
  } rows[] = {
      {"four idle peers, a fifth",
       4,
       1,
       {{"a", 40, false}, {"b", 90, false}, {"c", 60, false}, {"d", 31, false}},
       "e",
       1},
      {"the largest holder first",
       4,
       2,
       {{"a", 40, false}, {"a", 35, false}, {"b", 100, false}, {"c", 100, false}},
       "e",
       0},
      {"none idle for long enough",
       4,
       1,
       {{"a", 29, false}, {"b", 29, false}, {"c", 29, false}, {"d", 29, false}},
       "e",
       -1},
      {"a request in hand is not idle",
       4,
       1,
       {{"a", 90, true}, {"b", 20, false}, {"c", 31, false}, {"d", 29, false}},
       "e",
       2},
      {"a newcomer at its share",
       4,
       1,
       {{"a", 90, false}, {"b", 90, false}, {"c", 90, false}, {"e", 90, false}},
       "e",
       -1},
      {"no holder larger than the newcomer",
       4,
       2,
       {{"a", 90, false}, {"b", 90, false}, {"c", 90, false}, {"e", 5, false}},
       "e",
       -1},
      {"only the larger holders give",
       4,
       2,
       {{"a", 90, false}, {"b", 40, false}, {"b", 35, false}, {"e", 5, false}},
       "e",
       1},
  };
  const Clock::time_point now = Clock::now();
  for (const auto& row : rows) {
    ClientPlaces places(row.most, row.share);
    std::vector<uint64_t> ids;
    for (const Held& h : row.held) {
      const auto taken = places.take(h.peer, kRemote, now - std::chrono::seconds(h.idleS));
      ASSERT_NE(taken.place, 0u) << row.name << ": " << taken.note;
      EXPECT_EQ(taken.reclaimed, 0u) << row.name;
      if (h.busy) places.busy(taken.place);
      ids.push_back(taken.place);
    }
    const auto taken = places.take(row.newcomer, kRemote, now);
    if (row.gives < 0) {
      EXPECT_EQ(taken.place, 0u) << row.name;
      EXPECT_EQ(taken.reclaimed, 0u) << row.name;
      EXPECT_EQ(taken.note, "refused a connection: 4 clients are served (at most 4)") << row.name;
      continue;
    }
    const Held& given = row.held[size_t(row.gives)];
    EXPECT_NE(taken.place, 0u) << row.name;
    EXPECT_EQ(taken.reclaimed, ids[size_t(row.gives)]) << row.name;
    EXPECT_EQ(taken.note, std::string("closed an idle connection of ") + given.peer + " for one of " +
                              row.newcomer + ": no request for " + std::to_string(given.idleS) + " s")
        << row.name;
    // The closed client's leaving frees nothing more: its place is the newcomer's.
    EXPECT_EQ(places.leave(taken.reclaimed), -1) << row.name;
    EXPECT_EQ(places.leave(taken.place), row.most - 1) << row.name;
  }
}

// A place's idle time starts again once its reply is written.
TEST(ClientPlaces, AServedRequestMakesThePlaceFreshAgain) {
  ClientPlaces places(1, 1);
  const Clock::time_point now = Clock::now();
  const auto first = places.take("a", kRemote, now - std::chrono::seconds(90));
  places.busy(first.place);
  places.idle(first.place, now - std::chrono::seconds(1));
  EXPECT_EQ(places.take("b", kRemote, now).place, 0u);
  places.busy(first.place);
  places.idle(first.place, now - std::chrono::seconds(30));
  const auto second = places.take("b", kRemote, now);
  EXPECT_EQ(second.reclaimed, first.place);
}

// With a place kept for this machine's users, remote hosts together hold the other places: past
// them a remote newcomer is refused, or takes only a remote host's idle place, while a local user
// is served; below them every place may go to either.
TEST(ClientPlaces, RemoteHostsLeaveThePlaceKeptForThisMachine) {
  struct Of {
    const char* peer;
    ClientPlaces::Side side;
    int idleS;
  };
  const std::string remoteRefusal =
      "refused a connection of d: remote hosts hold at most 3 of the 4 places, the rest are kept for this "
      "machine's users";
  const std::string full = "refused a connection: 4 clients are served (at most 4)";
  const struct {
    const char* name;
    std::vector<Of> held;
    Of newcomer;
    int gives;            // the index of the place given up, -1: none
    std::string refusal;  // empty: served
  } rows[] = {
      {"three hosts, a fourth",
       {{"a", kRemote, 5}, {"b", kRemote, 5}, {"c", kRemote, 5}},
       {"d", kRemote, 0},
       -1,
       remoteRefusal},
      {"three hosts, a local user",
       {{"a", kRemote, 5}, {"b", kRemote, 5}, {"c", kRemote, 5}},
       {"user 0", kLocal, 0},
       -1,
       ""},
      {"three idle hosts, a fourth",
       {{"a", kRemote, 40}, {"b", kRemote, 90}, {"c", kRemote, 60}},
       {"d", kRemote, 0},
       1,
       ""},
      {"past the hosts' places, only a host's place will do",
       {{"a", kRemote, 40}, {"b", kRemote, 90}, {"c", kRemote, 60}, {"user 0", kLocal, 200}},
       {"d", kRemote, 0},
       1,
       ""},
      {"below them, the idlest place",
       {{"a", kRemote, 40}, {"b", kRemote, 90}, {"user 0", kLocal, 200}, {"user 1", kLocal, 100}},
       {"d", kRemote, 0},
       2,
       ""},
      {"every place busy",
       {{"a", kRemote, 5}, {"b", kRemote, 5}, {"c", kRemote, 5}, {"user 0", kLocal, 5}},
       {"user 1", kLocal, 0},
       -1,
       full},
  };
  const Clock::time_point now = Clock::now();
  for (const auto& row : rows) {
    ClientPlaces places(4, 1, ClientPlaces::kIdleMs, 1);
    std::vector<uint64_t> ids;
    for (const Of& h : row.held) {
      const auto taken = places.take(h.peer, h.side, now - std::chrono::seconds(h.idleS));
      ASSERT_NE(taken.place, 0u) << row.name << ": " << taken.note;
      ids.push_back(taken.place);
    }
    const auto taken = places.take(row.newcomer.peer, row.newcomer.side, now);
    if (!row.refusal.empty()) {
      EXPECT_EQ(taken.place, 0u) << row.name;
      EXPECT_EQ(taken.note, row.refusal) << row.name;
      continue;
    }
    EXPECT_NE(taken.place, 0u) << row.name << ": " << taken.note;
    EXPECT_EQ(taken.reclaimed, row.gives < 0 ? 0u : ids[size_t(row.gives)]) << row.name << ": " << taken.note;
  }
}

}  // namespace
