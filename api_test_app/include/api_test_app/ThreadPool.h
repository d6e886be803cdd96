#pragma once
// A fixed set of worker threads that run heap-allocated requests from a bounded FIFO queue.
// A pool owns a request from the moment queueRequest accepts it.
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
#include <cstdint>
#include <deque>
#include <exception>
#include <utility>
#include <vector>

namespace ThreadPoolLibrary {

class ThreadRequest {
 public:
  virtual ~ThreadRequest() = default;
  // threadId: the executing worker's system thread id.
  virtual void execute(uint32_t& threadId) = 0;
};

// Thrown by SuicidePill; only the worker loop catches it.
class SuicideException {};

class SuicidePill : public ThreadRequest {
 public:
  void execute(uint32_t& threadId) override;
};

class ThreadPoolShutdownException : public std::exception {};

class ThreadPool;

struct ThreadData {
  ThreadPool* pool = nullptr;
  uint32_t threadId = 0;
};

void threadEntry(ThreadData* data);

class ThreadPool {
 public:
  ThreadPool(int32_t threadCount, uint32_t queueLimit);
  virtual ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Creates the workers once; the number of workers.
  int32_t start();
  // Waits while the queue is full; throws ThreadPoolShutdownException when not running (the
  // request then stays the caller's).
  void queueRequest(ThreadRequest* request);
  // Waiting requests only; those being run do not count.
  bool isQueueFull();
  // Deletes every waiting request without running it.
  void clearQueue();
  // Ends every worker and waits for it; never from a worker of this pool.
  void shutdown(bool clearFirst);

 protected:
  virtual void onThreadStart(uint32_t& threadId) {}
  virtual void onThreadExit(uint32_t& threadId) {}

 private:
  friend void threadEntry(ThreadData* data);
  void workerLoop(uint32_t threadId);
  void raiseSemaphore();
  void waitSemaphore();

  std::vector<std::pair<boost::thread*, ThreadData*>> workers_;
  std::deque<ThreadRequest*> queue_;
  boost::mutex queueLock_;
  boost::condition_variable roomCondition_;
  bool room_ = true;
  // The request semaphore: workers wait on it, every accepted request raises it.
  uint32_t semaphoreCount_ = 0;
  boost::mutex semaphoreLock_;
  boost::condition_variable semaphoreCondition_;
  uint32_t queueLimit_;
  bool running_ = false;
  int32_t threadCount_;
};

}  // namespace ThreadPoolLibrary
