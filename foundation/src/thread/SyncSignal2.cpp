#include "foundation/SyncSignal2.h"

#include <algorithm>
#include <thread>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/thread/thread.hpp>

namespace vlThread {

struct SyncSignal2::State {
  explicit State(bool autoReset) : autoReset(autoReset) {}

  const bool autoReset;
  bool signalled = false;
  bool broadcast = false;  // the last set came from SetAll
  boost::recursive_mutex lock;
  // The waiter slot: one multi-wait registered at a time.
  boost::mutex slotMutex;
  boost::condition_variable slotFree;
  bool slotTaken = false;
  // The registered wait's own mutex and condition (guarded by lock).
  boost::mutex* waiterMutex = nullptr;
  boost::condition_variable* waiterCondition = nullptr;
};

// What WaitMultiple needs of an event's state.
struct SyncSignal2Access {
  static SyncSignal2::State& Of(const SyncSignal2* e) { return *e->state_; }
};

bool detail::HasRegisteredWait(const SyncSignal2& event) {
  SyncSignal2::State& s = SyncSignal2Access::Of(&event);
  boost::lock_guard<boost::recursive_mutex> g(s.lock);
  return s.waiterMutex != nullptr;
}

namespace {

using State = SyncSignal2::State;

void TakeSlot(State& s) {
  boost::unique_lock<boost::mutex> slot(s.slotMutex);
  while (s.slotTaken) s.slotFree.wait(slot);
  s.slotTaken = true;
}

// Notifies under the slot mutex: the event's destructor may free the state as soon as it sees
// the slot free.
void FreeSlot(State& s) {
  boost::lock_guard<boost::mutex> slot(s.slotMutex);
  s.slotTaken = false;
  s.slotFree.notify_all();
}

void Register(State& s, boost::mutex* m, boost::condition_variable* c) {
  TakeSlot(s);
  boost::lock_guard<boost::recursive_mutex> g(s.lock);
  s.waiterMutex = m;
  s.waiterCondition = c;
}

void Unregister(State& s) {
  {
    boost::lock_guard<boost::recursive_mutex> g(s.lock);
    s.waiterMutex = nullptr;
    s.waiterCondition = nullptr;
  }
  FreeSlot(s);
}

// One look at the events; -1 while there is no result yet. The caller holds the wait's mutex, so
// no Set can slip in between this check and the wait on the condition.
int Check(const std::vector<State*>& events, int mode) {
  if (mode == SyncSignal2::kWaitAny) {
    for (size_t i = 0; i < events.size(); ++i) {
      State& s = *events[i];
      boost::lock_guard<boost::recursive_mutex> g(s.lock);
      if (!s.signalled) continue;
      const int result = static_cast<int>(i) + (s.broadcast ? SyncSignal2::kBroadcast : 0);
      if (s.autoReset) s.signalled = false;
      return result;
    }
    return -1;
  }
  // Mode all: a broadcast on a set event ends the wait (highest such index), else every event set.
  std::vector<boost::unique_lock<boost::recursive_mutex>> held;
  held.reserve(events.size());
  for (State* s : events) held.emplace_back(s->lock);
  int result = -1;
  bool all = true;
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i]->signalled && events[i]->broadcast) result = static_cast<int>(i) + SyncSignal2::kBroadcast;
    all = all && events[i]->signalled;
  }
  if (result < 0 && all) result = 0;
  if (result >= 0)
    for (State* s : events)
      if (s->autoReset) s->signalled = false;
  return result;
}

}  // namespace

SyncSignal2::SyncSignal2(bool manualReset) : state_(new State(!manualReset)) {}

SyncSignal2::~SyncSignal2() {
  // Release a registered wait (it sees index + 256), then wait until it has left.
  SetMarked(true);
  State& s = *state_;
  boost::unique_lock<boost::mutex> slot(s.slotMutex);
  while (s.slotTaken) s.slotFree.wait(slot);
}

void SyncSignal2::Set() {
  SetMarked(false);
}
void SyncSignal2::SetAll() {
  SetMarked(true);
}

void SyncSignal2::SetMarked(bool broadcast) {
  State& s = *state_;
  for (;;) {
    {
      boost::lock_guard<boost::recursive_mutex> g(s.lock);
      if (!s.waiterMutex) {
        s.signalled = true;
        s.broadcast = broadcast;
        return;
      }
      if (s.waiterMutex->try_lock()) {
        s.signalled = true;
        s.broadcast = broadcast;
        if (!s.autoReset || broadcast)
          s.waiterCondition->notify_all();
        else
          s.waiterCondition->notify_one();
        s.waiterMutex->unlock();
        return;
      }
    }
    // The waiter is between checks; never block on its mutex while holding the event's lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void SyncSignal2::Reset() {
  boost::lock_guard<boost::recursive_mutex> g(state_->lock);
  state_->signalled = false;
}

bool SyncSignal2::IsSet() const {
  boost::lock_guard<boost::recursive_mutex> g(state_->lock);
  return state_->signalled;
}

int SyncSignal2::Wait(int32_t milliseconds) {
  SyncSignal2* self = this;
  return WaitMultiple(&self, 1, kWaitAny, milliseconds);
}

int SyncSignal2::WaitMultiple(const std::vector<SyncSignal2*>& events, int mode, int32_t milliseconds) {
  if (events.size() > static_cast<size_t>(kMaxEvents)) return kFailed;
  return WaitMultiple(events.data(), static_cast<int>(events.size()), mode, milliseconds);
}

int SyncSignal2::WaitMultiple(SyncSignal2* const* events, int count, int mode, int32_t milliseconds) {
  if (!events || count < 1 || count > kMaxEvents) return kFailed;
  std::vector<State*> states;
  states.reserve(count);
  for (int i = 0; i < count; ++i) {
    if (!events[i]) return kFailed;
    states.push_back(&SyncSignal2Access::Of(events[i]));
  }
  const bool infinite = milliseconds == kInfinite;
  const auto deadline = boost::chrono::steady_clock::now() + boost::chrono::milliseconds(milliseconds);

  boost::mutex mutex;
  boost::condition_variable condition;
  boost::unique_lock<boost::mutex> held(mutex);

  // Slots are taken in address order, so two multi-waits over the same events in different list
  // orders cannot hold one slot each and wait for the other's. An event listed twice registers once.
  std::vector<State*> order(states);
  std::sort(order.begin(), order.end());
  order.erase(std::unique(order.begin(), order.end()), order.end());
  size_t registered = 0;
  int result = kFailed;
  try {
    for (; registered < order.size(); ++registered) Register(*order[registered], &mutex, &condition);
    for (;;) {
      result = Check(states, mode);
      if (result >= 0) break;
      if (infinite) {
        condition.wait(held);
      } else if (condition.wait_until(held, deadline) == boost::cv_status::timeout) {
        result = kTimeout;
        break;
      }
    }
  } catch (const boost::thread_interrupted&) {
    result = kFailed;
  }
  for (size_t i = 0; i < registered; ++i) Unregister(*order[i]);
  return result;
}

}  // namespace vlThread
