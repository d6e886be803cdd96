/*
 * Posts messages to threads by their id and reads them back with GetMessage, in order and with
 * time limits. Weak pointers to the payloads show when the queue lets go of them, both after a
 * refused post and after the receiving thread has ended.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/thread_message.h"

namespace platform {

TEST(ThreadMessage, PostsReachTheThreadInOrderAndItsPayloadsAreFreed) {
  std::weak_ptr<const void> lost;
  {
    auto text = std::make_shared<const int>(7);
    lost = text;
    EXPECT_EQ(PostThreadMessage(0xFFFFFFF0u, kWmApp, 0, text), err::kInvalidThreadId);
  }
  EXPECT_TRUE(lost.expired());  // a failed post keeps nothing

  std::atomic<ThreadId> id{0};
  std::vector<std::uintptr_t> seen;
  std::weak_ptr<const void> left;
  std::thread t([&] {
    // The queue is made before the id is published, because the main thread posts as soon as it
    // sees an id other than 0.
    EnsureMessageQueue();
    id = CurrentThreadId();
    ThreadMessage m;
    while (GetMessage(m) == GetMessageResult::Message) seen.push_back(m.wParam);
  });
  while (!id) std::this_thread::yield();
  for (std::uintptr_t i = 1; i <= 3; ++i) ASSERT_EQ(PostThreadMessage(id, kWmApp, i), err::kSuccess);
  ASSERT_EQ(PostThreadMessage(id, kWmQuit), err::kSuccess);
  {
    auto after = std::make_shared<const int>(1);
    left = after;
    PostThreadMessage(id, kWmApp, 9, after);  // may land before the thread ends, or fail
  }
  t.join();
  // The 9 was posted behind the quit message, which ends the loop, so it is never seen.
  EXPECT_EQ(seen, (std::vector<std::uintptr_t>{1, 2, 3}));
  EXPECT_TRUE(left.expired());  // queued when the thread ended: freed with the queue
  EXPECT_EQ(PostThreadMessage(id, kWmApp), err::kInvalidThreadId);
}

TEST(ThreadMessage, WaitWithTimeout) {
  ThreadMessage m;
  EXPECT_EQ(GetMessage(m, 10), GetMessageResult::Timeout);
  // A thread may post to itself; the message waits in its queue until the next GetMessage.
  ASSERT_EQ(PostThreadMessage(CurrentThreadId(), kWmApp, 5), err::kSuccess);
  EXPECT_EQ(GetMessage(m, 10), GetMessageResult::Message);
  EXPECT_EQ(m.wParam, 5u);
}

}  // namespace platform
