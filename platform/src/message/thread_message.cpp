/*
 * Gives each thread that asks a numeric id and, on request, a message queue that other threads can
 * post to. A post looks the queue up by id in a shared registry, appends under the queue's own
 * lock and wakes the reader, which takes messages in order of arrival. A thread has to call
 * EnsureMessageQueue or GetMessage before its id can receive anything.
 */
#include "platform/thread_message.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace platform {
namespace {

struct Queue {
  std::mutex lock;
  std::condition_variable ready;
  std::deque<ThreadMessage> messages;
};

std::mutex& registryLock() {
  static std::mutex m;
  return m;
}

std::map<ThreadId, std::shared_ptr<Queue>>& registry() {
  static auto* r = new std::map<ThreadId, std::shared_ptr<Queue>>();  // outlives thread_local holders
  return *r;
}

std::atomic<ThreadId> gNextId{1};

struct Holder {
  ThreadId id = gNextId.fetch_add(1);
  std::shared_ptr<Queue> queue;
  // Runs at thread exit. A post that has already copied the shared_ptr keeps the queue alive past
  // this point; later posts get kInvalidThreadId.
  ~Holder() {
    if (!queue) return;
    std::lock_guard<std::mutex> g(registryLock());
    registry().erase(id);
  }
};

Holder& holder() {
  thread_local Holder h;
  return h;
}

}  // namespace

ThreadId CurrentThreadId() {
  return holder().id;
}

void EnsureMessageQueue() {
  Holder& h = holder();
  if (h.queue) return;
  h.queue = std::make_shared<Queue>();
  std::lock_guard<std::mutex> g(registryLock());
  registry()[h.id] = h.queue;
}

ErrorCode PostThreadMessage(ThreadId thread, std::uint32_t message, std::uintptr_t wParam,
                            std::shared_ptr<const void> payload) {
  std::shared_ptr<Queue> q;
  {
    std::lock_guard<std::mutex> g(registryLock());
    auto it = registry().find(thread);
    if (it == registry().end()) return err::kInvalidThreadId;
    q = it->second;
  }
  {
    std::lock_guard<std::mutex> g(q->lock);
    q->messages.push_back(ThreadMessage{message, wParam, std::move(payload)});
  }
  q->ready.notify_one();
  return err::kSuccess;
}

// A negative limit waits without end; zero takes a message that is already there or returns
// Timeout at once.
GetMessageResult GetMessage(ThreadMessage& out, int timeoutMs) {
  EnsureMessageQueue();
  Queue& q = *holder().queue;
  std::unique_lock<std::mutex> g(q.lock);
  auto has = [&] { return !q.messages.empty(); };
  if (timeoutMs < 0) {
    q.ready.wait(g, has);
  } else if (!q.ready.wait_for(g, std::chrono::milliseconds(timeoutMs), has)) {
    return GetMessageResult::Timeout;
  }
  out = std::move(q.messages.front());
  q.messages.pop_front();
  return out.message == kWmQuit ? GetMessageResult::Quit : GetMessageResult::Message;
}

}  // namespace platform
