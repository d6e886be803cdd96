// Work items: a small pool of system worker threads (the delayed work queue).
#include <condition_variable>
#include <deque>
#include <functional>
#include <new>
#include <thread>
#include <vector>

#include "kernel_internal.h"

namespace devhost::km {

struct WorkItem {
  DeviceObject* device;
};

namespace {

constexpr uint32_t kWorkTag = MakeTag("Work");
constexpr int kWorkers = 3;

class WorkQueue {
 public:
  // The first job starts the workers, so a process that queues nothing has no extra threads.
  void Queue(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (threads_.empty() && !stopping_)
      for (int i = 0; i < kWorkers; ++i) threads_.emplace_back([this] { Run(); });
    jobs_.push_back(std::move(job));
    cv_.notify_one();
  }
  // Lets the workers drain the queue, then joins them. It must not be called from a job, which
  // would wait for its own thread.
  void Stop() {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      cv_.notify_all();
      // Taken out so the joins run without the lock, which the workers need to finish. The empty
      // list also makes a later Queue start new workers.
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping and drained
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      // Released while the job runs, so jobs can run side by side and may queue others.
      lock.unlock();
      job();
      lock.lock();
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

WorkQueue& TheQueue() {
  static WorkQueue* q = new WorkQueue;
  return *q;
}

}  // namespace

WorkItem* AllocateWorkItem(DeviceObject* device) {
  void* block = AllocatePool(sizeof(WorkItem), kWorkTag);
  if (!block) return nullptr;
  return new (block) WorkItem{device};
}

void QueueWorkItem(WorkItem* item, WorkItemRoutine routine, void* context) {
  // The job captures the device, routine and context by value and not the item, so the item may be
  // freed before or during the routine.
  DeviceObject* device = item->device;
  TheQueue().Queue([=] { routine(device, context); });
}

void FreeWorkItem(WorkItem* item) {
  FreePool(item);
}

namespace internal {
void StopWorkQueue() {
  TheQueue().Stop();
}
}  // namespace internal

}  // namespace devhost::km
