/*
 * Runs queued requests on a fixed set of boost threads. queueRequest appends to a bounded FIFO
 * queue and raises a counting semaphore; each worker waits on that semaphore, takes the front
 * request, executes it and deletes it. The queue, room_ and running_ are guarded by queueLock_,
 * the count by semaphoreLock_. A worker ends when it executes a SuicidePill, whose exception
 * workerLoop catches.
 */
#include "api_test_app/ThreadPool.h"

#include <memory>
#include <new>

#include "platform/thread_id.h"

namespace ThreadPoolLibrary {

void SuicidePill::execute(uint32_t&) {
  throw SuicideException();
}

void threadEntry(ThreadData* data) {
  data->threadId = platform::GetCurrentThreadId();
  data->pool->workerLoop(data->threadId);
}

ThreadPool::ThreadPool(int32_t threadCount, uint32_t queueLimit)
    : queueLimit_(queueLimit), threadCount_(threadCount) {
  workers_.reserve(threadCount > 0 ? static_cast<size_t>(threadCount) : 0);
}

ThreadPool::~ThreadPool() {
  shutdown(true);
}

int32_t ThreadPool::start() {
  {
    boost::lock_guard<boost::mutex> lock(queueLock_);
    if (running_) return static_cast<int32_t>(workers_.size());
  }
  for (int32_t i = 0; i < threadCount_; ++i) {
    auto* data = new (std::nothrow) ThreadData;
    if (!data) continue;
    data->pool = this;
    workers_.emplace_back(nullptr, data);
  }
  // Threads start once the list is complete. An entry whose allocation failed was skipped, so the
  // returned count can be below threadCount_.
  for (auto& w : workers_) w.first = new boost::thread(threadEntry, w.second);
  boost::lock_guard<boost::mutex> lock(queueLock_);
  running_ = true;
  return static_cast<int32_t>(workers_.size());
}

void ThreadPool::raiseSemaphore() {
  boost::lock_guard<boost::mutex> lock(semaphoreLock_);
  ++semaphoreCount_;
  semaphoreCondition_.notify_one();
}

void ThreadPool::waitSemaphore() {
  boost::unique_lock<boost::mutex> lock(semaphoreLock_);
  while (semaphoreCount_ == 0) semaphoreCondition_.wait(lock);
  --semaphoreCount_;
}

// Once queued, the request belongs to the pool, which deletes it after execution or in clearQueue.
// With a limit of 3, the third push clears room_ and a fourth caller blocks until a worker takes
// one.
void ThreadPool::queueRequest(ThreadRequest* request) {
  boost::unique_lock<boost::mutex> lock(queueLock_);
  if (!running_) throw ThreadPoolShutdownException();
  while (!room_) roomCondition_.wait(lock);
  queue_.push_back(request);
  if (queue_.size() >= queueLimit_) room_ = false;
  raiseSemaphore();  // queue lock, then semaphore lock: the only order taken
}

bool ThreadPool::isQueueFull() {
  boost::lock_guard<boost::mutex> lock(queueLock_);
  return queue_.size() == queueLimit_;
}

void ThreadPool::clearQueue() {
  boost::lock_guard<boost::mutex> lock(queueLock_);
  while (!queue_.empty()) {
    delete queue_.front();
    queue_.pop_front();
  }
  room_ = true;
  roomCondition_.notify_all();
}

void ThreadPool::workerLoop(uint32_t threadId) {
  onThreadStart(threadId);
  for (;;) {
    waitSemaphore();
    ThreadRequest* request;
    {
      boost::lock_guard<boost::mutex> lock(queueLock_);
      if (queue_.empty()) continue;  // the count outlives requests a clearQueue took
      request = queue_.front();
      queue_.pop_front();
      room_ = true;
      roomCondition_.notify_all();
    }
    std::unique_ptr<ThreadRequest> owned(request);
    try {
      owned->execute(threadId);
    } catch (const SuicideException&) {
      owned.reset();
      onThreadExit(threadId);
      return;
    } catch (...) {
      // A failing request must not end its worker.
    }
  }
}

void ThreadPool::shutdown(bool clearFirst) {
  if (clearFirst) clearQueue();
  bool running;
  {
    boost::lock_guard<boost::mutex> lock(queueLock_);
    running = running_;
  }
  // Each worker consumes exactly one pill, so one is queued per worker. This must come before
  // running_ turns false, because queueRequest throws from then on. Without clearFirst, requests
  // already queued run ahead of the pills.
  if (running)
    for (size_t i = 0; i < workers_.size(); ++i) queueRequest(new SuicidePill);
  {
    boost::lock_guard<boost::mutex> lock(queueLock_);
    running_ = false;
  }
  for (auto& w : workers_) {
    if (w.first) {
      w.first->join();
      delete w.first;
    }
    delete w.second;
  }
  workers_.clear();
}

}  // namespace ThreadPoolLibrary
