// Closing a device handle against a stand-in daemon that answers the close late, or never.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/devhost_wire.h"
#include "platform/device_interface.h"
#include "platform/seqpacket.h"

namespace platform {
namespace {

constexpr char kPath[] = "\\\\?\\usb#vid_7a2e&pid_0103#C1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

// Accepts one client, opens its handle, and on the close either answers after a delay (the
// driver's clean-up taking its time) or hangs up without answering.
class LateDaemon {
 public:
  enum class OnClose { kAnswerLate, kHangUp };
  explicit LateDaemon(OnClose onClose) : listener_(SeqpacketListen(devwire::SocketPath(), 0600)) {
    thread_ = std::thread([this, onClose] { serve(onClose); });
  }
  ~LateDaemon() {
    ::shutdown(listener_.Get(), SHUT_RDWR);
    thread_.join();
  }
  bool Listening() const { return listener_.Valid(); }
  std::atomic<bool> answered{false};

 private:
  void serve(OnClose onClose) {
    UniqueFd client(::accept(listener_.Get(), nullptr, nullptr));
    if (!client.Valid()) return;
    std::vector<uint8_t> bytes;
    bool truncated = false;
    while (ReceiveMessage(client.Get(), devwire::kMaxMessage, &bytes, nullptr, &truncated)) {
      auto m = devwire::Decode(bytes.data(), bytes.size());
      if (!m) return;
      devwire::Message r;
      r.id = m->id;
      if (m->type == devwire::Type::kOpen) {
        r.type = devwire::Type::kOpenReply;
        r.handle = 7;
      } else if (m->type == devwire::Type::kClose) {
        if (onClose == OnClose::kHangUp) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        answered = true;
        r.type = devwire::Type::kCloseReply;
      } else {
        continue;
      }
      SendMessage(client.Get(), devwire::Encode(r));
    }
  }
  UniqueFd listener_;
  std::thread thread_;
};

// Whether the daemon had answered the close by the time the handle's destructor returned.
bool AnsweredWhenTheCloseReturned(LateDaemon::OnClose onClose) {
  LateDaemon daemon(onClose);
  EXPECT_TRUE(daemon.Listening());
  std::unique_ptr<DeviceFile> file;
  EXPECT_EQ(syserr::kSuccess, DeviceFile::Open(kPath, kDeviceRead, &file));
  file.reset();
  return daemon.answered;
}

TEST(DeviceFileClose, ReturnsOnlyOnceTheDaemonHasClosedTheHandle) {
  // What the handle held is free by now, so the next open cannot find it taken.
  EXPECT_TRUE(AnsweredWhenTheCloseReturned(LateDaemon::OnClose::kAnswerLate));
}

TEST(DeviceFileClose, ADaemonThatHangsUpDoesNotHoldTheClose) {
  EXPECT_FALSE(AnsweredWhenTheCloseReturned(LateDaemon::OnClose::kHangUp));
}

}  // namespace
}  // namespace platform
