#pragma once
// DevMonClient: one connected client of the service, with the thread that owns its
// notification pipe and writes the notifications posted to its message queue.
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/guid.h"
#include "platform/named_pipe.h"
#include "platform/thread_message.h"

namespace monitor_service {

class CVLM_DevMonModule;

struct DevMonClient {
  DevMonClient(CVLM_DevMonModule* module, std::u16string id, uid_t ownerUid);

  CVLM_DevMonModule* module;
  std::u16string id;
  std::u16string pipeName;
  uid_t ownerUid;  // the user whose command connection sent its "c"
  std::thread thread;
  std::atomic<platform::ThreadId> threadId{0};
  std::shared_ptr<platform::PipeServerInstance> pipe;
  std::vector<platform::GuidBytes> classes;
  std::atomic<bool> stop{false};
  std::atomic<bool> connected{false};
  // Set when the thread ended by itself (pipe not made, client gone, write failed).
  std::atomic<bool> ended{false};

  // The ready event: set once the thread has made its pipe, or failed to.
  std::mutex readyLock;
  std::condition_variable readyChanged;
  bool ready = false;
  bool pipeCreated = false;
  void WaitReady();

  void NotificationThread();
};

}  // namespace monitor_service
