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
      const auto taken = places.take(h.peer, now - std::chrono::seconds(h.idleS));
      ASSERT_NE(taken.place, 0u) << row.name << ": " << taken.note;
      EXPECT_EQ(taken.reclaimed, 0u) << row.name;
      if (h.busy) places.busy(taken.place);
      ids.push_back(taken.place);
    }
    const auto taken = places.take(row.newcomer, now);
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
  const auto first = places.take("a", now - std::chrono::seconds(90));
  places.busy(first.place);
  places.idle(first.place, now - std::chrono::seconds(1));
  EXPECT_EQ(places.take("b", now).place, 0u);
  places.busy(first.place);
  places.idle(first.place, now - std::chrono::seconds(30));
  const auto second = places.take("b", now);
  EXPECT_EQ(second.reclaimed, first.place);
}

}  // namespace
