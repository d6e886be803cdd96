// The worker pool: queue limit, shutdown with and without clearing, failing requests, hooks.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "api_test_app/ThreadPool.h"

using namespace ThreadPoolLibrary;

namespace {

// A gate the test opens; requests wait on it so the test controls what runs when.
struct Gate {
  std::mutex m;
  // Shared by requests waiting for the gate to open and by the test waiting for arrivals. Each
  // change therefore wakes all waiters, and each of them checks its own condition again.
  std::condition_variable cv;
  bool open = false;
  int entered = 0;
  void Open() {
    std::lock_guard<std::mutex> l(m);
    open = true;
    cv.notify_all();
  }
  void Enter() {
    std::unique_lock<std::mutex> l(m);
    // Counted before the wait, so WaitEntered can return while the request is still held at the
    // gate.
    ++entered;
    cv.notify_all();
    cv.wait(l, [&] { return open; });
  }
  void WaitEntered(int n) {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return entered >= n; });
  }
};

// What the requests leave behind for the test. The list and the set are guarded by m while workers
// run, and the tests read them without it only after shutdown. The deletion count is atomic
// because a test also polls it while the pool is busy.
struct Record {
  std::mutex m;
  std::vector<int> ran;
  std::set<uint32_t> threadIds;
  std::atomic<int> deleted{0};
};

class Step : public ThreadRequest {
 public:
  Step(Record& r, int id, Gate* gate = nullptr, bool throws = false)
      : r_(r), id_(id), gate_(gate), throws_(throws) {}
  ~Step() override { ++r_.deleted; }
  void execute(uint32_t& threadId) override {
    // The gate comes before the record's lock, so a held request does not keep others from
    // recording.
    if (gate_) gate_->Enter();
    {
      std::lock_guard<std::mutex> l(r_.m);
      r_.ran.push_back(id_);
      r_.threadIds.insert(threadId);
    }
    // Thrown after the entry is made, so the test can see that a failing request did run.
    if (throws_) throw std::runtime_error("request failed");
  }

 private:
  Record& r_;
  int id_;
  Gate* gate_;
  bool throws_;
};

class HookPool : public ThreadPool {
 public:
  using ThreadPool::ThreadPool;
  std::atomic<int> starts{0}, exits{0};
  // The workers have to end here, while the object is still a HookPool. In the base class
  // destructor the onThreadExit override would no longer be reached.
  ~HookPool() override { shutdown(true); }

 protected:
  // Runs on the worker threads, possibly several at once, hence the atomic counters.
  void onThreadStart(uint32_t& id) override {
    EXPECT_NE(id, 0u);
    ++starts;
  }
  void onThreadExit(uint32_t&) override { ++exits; }
};

}  // namespace

TEST(ThreadPool, OneWaitingRequestFillsTheQueueAndTakingItFreesRoom) {
  Record r;
  Gate first, second;
  ThreadPool pool(1, 1);
  ASSERT_EQ(pool.start(), 1);
  pool.queueRequest(new Step(r, 1, &first));
  first.WaitEntered(1);  // running, so not waiting
  EXPECT_FALSE(pool.isQueueFull());
  pool.queueRequest(new Step(r, 2, &second));
  EXPECT_TRUE(pool.isQueueFull());
  first.Open();
  // The second request can reach its gate only after the worker has taken it from the queue, so
  // the check that follows does not race.
  second.WaitEntered(1);  // the worker took the waiting one
  EXPECT_FALSE(pool.isQueueFull());
  second.Open();
  pool.shutdown(false);
  EXPECT_EQ(r.ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(r.deleted, 2);
}

TEST(ThreadPool, QueueingOnAPoolThatDoesNotRunThrowsAndLeavesTheRequestToTheCaller) {
  Record r;
  ThreadPool pool(1, 1);
  // On the stack, so the pool must not delete it: when queueRequest throws, ownership stays with
  // the caller.
  Step notStarted(r, 1);
  EXPECT_THROW(pool.queueRequest(&notStarted), ThreadPoolShutdownException);
  pool.start();
  pool.shutdown(true);
  Step afterShutdown(r, 2);
  EXPECT_THROW(pool.queueRequest(&afterShutdown), ThreadPoolShutdownException);
  EXPECT_TRUE(r.ran.empty());
}

TEST(ThreadPool, ShutdownWithClearingDeletesTheWaitingRequestAndLetsTheRunningOneFinish) {
  Record r;
  Gate gate;
  ThreadPool pool(1, 1);
  pool.start();
  pool.queueRequest(new Step(r, 1, &gate));
  gate.WaitEntered(1);
  pool.queueRequest(new Step(r, 2));
  // The shutdown waits for request 1, which waits at the gate, so another thread must open it. As
  // request 1 is held, the first deletion can only be that of request 2.
  std::thread opener([&] {
    while (r.deleted == 0) std::this_thread::yield();  // request 2 was cleared unrun
    gate.Open();
  });
  pool.shutdown(true);
  opener.join();
  EXPECT_EQ(r.ran, (std::vector<int>{1}));
  EXPECT_EQ(r.deleted, 2);
}

TEST(ThreadPool, ShutdownWithoutClearingRunsEveryWaitingRequestFirst) {
  Record r;
  Gate gate;
  ThreadPool pool(1, 3);
  pool.start();
  pool.queueRequest(new Step(r, 1, &gate));
  gate.WaitEntered(1);
  // Requests 2 to 4 fill the queue to its limit of three behind the running one. A single worker
  // takes them in the order they came.
  for (int i = 2; i <= 4; ++i) pool.queueRequest(new Step(r, i));
  std::thread opener([&] { gate.Open(); });  // shutdown waits for room for its pill
  pool.shutdown(false);
  opener.join();
  EXPECT_EQ(r.ran, (std::vector<int>{1, 2, 3, 4}));
}

TEST(ThreadPool, AFailingRequestDoesNotEndItsWorker) {
  Record r;
  ThreadPool pool(1, 2);
  pool.start();
  pool.queueRequest(new Step(r, 1, nullptr, true));
  // The pool has only one worker, so this request runs only if that worker outlived the exception.
  // The failed request is deleted as well, which makes two deletions.
  pool.queueRequest(new Step(r, 2));
  pool.shutdown(false);
  EXPECT_EQ(r.ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(r.deleted, 2);
}

TEST(ThreadPool, HooksRunOncePerWorkerAndStartTwiceCreatesNoMoreThreads) {
  Record r;
  HookPool pool(3, 8);
  EXPECT_EQ(pool.start(), 3);
  EXPECT_EQ(pool.start(), 3);
  // Twelve requests against a limit of eight: queueRequest waits for room when the queue is full.
  for (int i = 0; i < 12; ++i) pool.queueRequest(new Step(r, i));
  pool.shutdown(false);
  EXPECT_EQ(pool.starts, 3);
  EXPECT_EQ(pool.exits, 3);
  EXPECT_EQ(r.ran.size(), 12u);
  // An upper bound only, since a fast worker may take the work of the others.
  EXPECT_LE(r.threadIds.size(), 3u);
  EXPECT_EQ(r.threadIds.count(0u), 0u);
  // A pool may start again after a shutdown, with fresh workers.
  EXPECT_EQ(pool.start(), 3);
  pool.queueRequest(new Step(r, 99));
  pool.shutdown(false);
  // Three starts from each of the two runs.
  EXPECT_EQ(pool.starts, 6);
}

TEST(ThreadPool, ManyProducersNeverLoseOrDoubleRunARequest) {
  Record r;
  ThreadPool pool(2, 1);
  pool.start();
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p)
    producers.emplace_back([&, p] {
      // Ids run from 0 to 49, 100 to 149, 200 to 249 and 300 to 349, so no two producers share
      // one.
      for (int i = 0; i < 50; ++i) pool.queueRequest(new Step(r, p * 100 + i));
    });
  // All producers must be done before the shutdown: queueing on a stopped pool throws, and an
  // exception leaving a thread function ends the program.
  for (auto& t : producers) t.join();
  pool.shutdown(false);
  std::set<int> unique(r.ran.begin(), r.ran.end());
  // Both sizes are needed, because one lost request and one run twice would still add up to 200.
  EXPECT_EQ(r.ran.size(), 200u);
  EXPECT_EQ(unique.size(), 200u);
  EXPECT_EQ(r.deleted, 200);
}
