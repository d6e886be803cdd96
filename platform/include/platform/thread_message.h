#pragma once
// Thread message queues: a thread gets a queue when it first asks for one; other threads post
// to it by thread id. The queue owns what a message carries, so nothing posted is ever leaked,
// also when the post fails or the thread ends with messages still queued.
#include <cstdint>
#include <memory>

#include "platform/ipc_errors.h"

namespace platform {

using ThreadId = std::uint32_t;

constexpr std::uint32_t kWmQuit = 0x0012;
constexpr std::uint32_t kWmApp = 0x8000;

struct ThreadMessage {
  std::uint32_t message = 0;
  std::uintptr_t wParam = 0;
  std::shared_ptr<const void> payload;
};

// A process-unique id of the calling thread (never 0).
ThreadId CurrentThreadId();

// Creates the calling thread's queue (idempotent); it lives until the thread ends.
void EnsureMessageQueue();

// err::kInvalidThreadId when the thread has no queue (not yet, or no longer).
ErrorCode PostThreadMessage(ThreadId thread, std::uint32_t message, std::uintptr_t wParam = 0,
                            std::shared_ptr<const void> payload = nullptr);

enum class GetMessageResult { Message, Quit, Timeout };

// Takes the next message of the calling thread's queue (creating it when needed), waiting up to
// timeoutMs (-1: no limit). kWmQuit gives Quit.
GetMessageResult GetMessage(ThreadMessage& out, int timeoutMs = -1);

}  // namespace platform
