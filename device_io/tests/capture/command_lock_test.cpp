// The scanner's command lock kept by a holder that never lets go (a hung process): every wait of a
// transport for it ends with an error at the lock time-out, and once one has, the operation's
// later commands give up at once instead of each waiting again, until that hold ends. A holder
// that stalled once and then runs on as a live client (or any other client after it) is waited
// for as usual again.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "ScannerLocks.h"
#include "device_io/Device_Usb_Us.h"
#include "platform/named_mutex.h"
#include "platform/runtime_dir.h"
#include "platform/sync_result.h"
#include "sim/models.h"
#include "sim_chain.h"

namespace {

using Clock = std::chrono::steady_clock;
using device_io::Device_Usb;

// Generous: an answer that has not come by then is a wait without end.
constexpr auto kDeadline = std::chrono::seconds(40);
// A bound on what a few waits within the time-out take on a loaded machine.
constexpr auto kFewTimeOuts = std::chrono::milliseconds(3 * device_io::kScannerLockTimeoutMs);

// Keeps the scanner's command lock on a thread of its own: from construction until let go (a hung
// holder), and then, on request, for a while at a time (a live client between its exchanges).
class Holder {
 public:
  explicit Holder(const std::string& path) : path_(path) { Take(-1); }
  ~Holder() { LetGo(); }
  bool Held() const { return held_; }
  // Ends the hold (a timed one at its time) and waits for its thread.
  void LetGo() {
    if (!thread_.joinable()) return;
    if (held_ && forGood_) letGo_.set_value();
    thread_.join();
  }
  // Once the previous hold has ended, holds the lock for ms; true once it is held.
  bool HoldFor(int ms) {
    LetGo();
    return Take(ms);
  }

 private:
  // ms < 0: until let go.
  bool Take(int ms) {
    std::promise<bool> heldPromise;
    auto got = heldPromise.get_future();
    letGo_ = std::promise<void>();
    auto letGo = letGo_.get_future();
    forGood_ = ms < 0;
    thread_ = std::thread(
        [path = path_, ms, heldPromise = std::move(heldPromise), letGo = std::move(letGo)]() mutable {
          device_io::UsbCommandLock lock(path);
          const bool ok = lock.IsValid() && lock.Acquire(platform::kInfinite);
          heldPromise.set_value(ok);
          if (!ok) return;
          if (ms < 0)
            letGo.wait();
          else
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
          lock.Release();
        });
    held_ = got.get();
    return held_;
  }

  std::string path_;
  std::promise<void> letGo_;
  std::thread thread_;
  bool held_ = false;
  bool forGood_ = false;
};

// A peer in the moment after it has taken the scanner's command lock and before it has written
// anything: it holds the owner byte of the lock's file (as a second open of it) until let go.
class NewOwner {
 public:
  explicit NewOwner(const std::string& path) {
    std::string name = "OVUSBMutexCommand_" + path;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    fd_ = ::open(platform::RuntimeObjectPath("mutex", name).c_str(), O_RDWR | O_CLOEXEC);
    struct flock owner {};
    owner.l_type = F_WRLCK;
    owner.l_whence = SEEK_SET;
    owner.l_start = kOwnerByte;
    owner.l_len = 1;
    held_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &owner) == 0;
  }
  ~NewOwner() { LetGo(); }
  bool Held() const { return held_; }
  void LetGo() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  static constexpr off_t kOwnerByte = 2;
  int fd_ = -1;
  bool held_ = false;
};

class CommandLock : public capture_test::SimChain {
 protected:
  // Runs call; a call still waiting at the deadline fails the test, and the holder lets go so
  // that it ends.
  template <class F>
  int Ends(Holder& holder, F call, Clock::duration* took = nullptr) {
    const auto start = Clock::now();
    auto done = std::async(std::launch::async, call);
    const bool ended = done.wait_for(kDeadline) == std::future_status::ready;
    EXPECT_TRUE(ended) << "still waiting for the command lock";
    if (!ended) holder.LetGo();
    const int result = done.get();
    if (took) *took = Clock::now() - start;
    return result;
  }
};

TEST_F(CommandLock, EveryWaitEndsWithAnErrorAtTheTimeOut) {
  struct Case {
    const char* name;
    uint16_t product;
    int (*call)(Device_Usb&);
    int expected;
  };
  const Case cases[] = {
      {"register block", 0,
       [](Device_Usb& d) {
         uint8_t block[16] = {};
         return d.ReadBlock(0, block, sizeof block);
       },
       device_io::OVUSB_TIMEOUT},
      {"bulk out", 0,
       [](Device_Usb& d) {
         uint8_t data[64] = {};
         uint32_t sent = 0;
         return d.SendBuffer(3, data, sizeof data, &sent);
       },
       -1},
      {"capture restart", sim::kProductIdUsbUs,
       [](Device_Usb& d) { return static_cast<device_io::Device_Usb_Us&>(d)._RestartCapture(); },
       device_io::OVUSB_TIMEOUT},
      {"command", 0,
       [](Device_Usb& d) {
         char answer[1024] = {};
         return d.ExecuteCmd("sn", nullptr, device_io::ANSWER_TEXT, answer);
       },
       -1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string serial = "LOCK" + std::to_string(n++);
    auto device = Open(c.product ? "QUORL_Q4" : "HALVIK_12", serial, c.product);
    const std::string path = device->GetPath();
    Holder holder(path);
    ASSERT_TRUE(holder.Held());
    TakeCommands();
    EXPECT_EQ(c.expected, Ends(holder, [&] { return c.call(*device); }));
    holder.LetGo();
    // Nothing reached the scanner while the lock was another's.
    EXPECT_TRUE(TakeCommands().empty());
    EXPECT_EQ(0, device->Exit());
  }
}

TEST_F(CommandLock, AnOperationGivesUpAfterItsFirstTimeOut) {
  auto device = Open("HALVIK_12", "LOCKOP");
  Holder holder(device->GetPath());
  ASSERT_TRUE(holder.Held());
  Clock::duration took{};
  int reopened = 0;
  // What a listing does behind a hung holder: a run of commands, a block read, and the same again
  // on the transport closed and opened anew.
  const int failures = Ends(
      holder,
      [&] {
        int failed = 0;
        auto commands = [&] {
          for (const char* command : {"sn", "v", "usb", "cr 0", "pow", "sn", "v", "usb", "cr 0", "pow"}) {
            char answer[1024] = {};
            failed += device->ExecuteCmd(command, nullptr, device_io::ANSWER_TEXT, answer) != 0;
          }
          uint8_t block[8] = {};
          failed += device->ReadBlock(0, block, sizeof block) != 0;
        };
        commands();
        device->Exit();
        reopened = device->Init();
        commands();
        return failed;
      },
      &took);
  EXPECT_EQ(22, failures);
  // The open behind it fails with the time-out rather than opening with the speed unknown.
  EXPECT_EQ(device_io::OVUSB_TIMEOUT, reopened);
  EXPECT_FALSE(device->IsOpen());
  EXPECT_LT(took, kFewTimeOuts) << std::chrono::duration<double>(took).count() << " s";
  std::printf("22 commands behind a hung holder: %.1f s\n", std::chrono::duration<double>(took).count());
  // Free again, the lock serves the next open and command at once.
  holder.LetGo();
  ASSERT_EQ(0, device->Init());
  EXPECT_TRUE(device->IsHighSpeed());
  char answer[1024] = {};
  EXPECT_EQ(0, device->ExecuteCmd("sn", nullptr, device_io::ANSWER_TEXT, answer));
  EXPECT_STREQ("LOCKOP", answer);
  EXPECT_EQ(0, device->Exit());
}

// A holder that outlasted one wait (a client stopped in a debugger, a suspend) and then runs on:
// once its stalling hold has ended, every exchange waits its turn again, behind that client as
// behind any other, and the transport opens with the scanner's own answers.
TEST_F(CommandLock, AStallLastsOnlyWhileTheHoldThatMadeItLasts) {
  constexpr int kCommands = 20;
  auto sn = [](Device_Usb& d, const std::string& serial) {
    char answer[1024] = {};
    return d.ExecuteCmd("sn", nullptr, device_io::ANSWER_TEXT, answer) == 0 && serial == answer;
  };
  struct Case {
    const char* name;
    // After the stall: what the holder (or another client) does, and what this transport must get.
    std::function<void(Holder&, Device_Usb&, const std::string&)> after;
  };
  const Case cases[] = {
      {"short holds with gaps between them",
       [&](Holder& holder, Device_Usb& d, const std::string& serial) {
         int answered = 0;
         for (int i = 0; i < kCommands; ++i) {
           ASSERT_TRUE(holder.HoldFor(20)) << i;
           answered += sn(d, serial);
         }
         EXPECT_EQ(kCommands, answered);
       }},
      {"the transport opened anew while a peer holds the lock for 50 ms",
       [&](Holder& holder, Device_Usb& d, const std::string& serial) {
         ASSERT_EQ(0, d.Exit());
         ASSERT_TRUE(holder.HoldFor(50));
         ASSERT_EQ(0, d.Init());
         EXPECT_TRUE(d.IsHighSpeed());
         EXPECT_TRUE(sn(d, serial));
       }},
      {"another transport of this process sending back to back",
       [&](Holder&, Device_Usb& d, const std::string& serial) {
         Device_Usb peer(d.GetPath());
         ASSERT_EQ(0, peer.Init());
         std::atomic<bool> stop{false};
         std::atomic<int> peerFailed{0}, peerSent{0};
         std::thread sender([&] {
           while (!stop) {
             peerFailed += !sn(peer, serial);
             ++peerSent;
           }
         });
         while (peerSent == 0) std::this_thread::yield();
         int answered = 0;
         for (int i = 0; i < kCommands; ++i) answered += sn(d, serial);
         stop = true;
         sender.join();
         EXPECT_EQ(kCommands, answered);
         EXPECT_EQ(0, peerFailed.load()) << "of " << peerSent.load();
         EXPECT_EQ(0, peer.Exit());
       }},
      {"a peer that has just taken the lock over from the stalled hold",
       [&](Holder&, Device_Usb& d, const std::string& serial) {
         NewOwner peer(d.GetPath());
         ASSERT_TRUE(peer.Held());
         std::thread lettingGo([&] {
           std::this_thread::sleep_for(std::chrono::milliseconds(50));
           peer.LetGo();
         });
         EXPECT_TRUE(sn(d, serial));
         lettingGo.join();
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string serial = "STALL" + std::to_string(n++);
    auto device = Open("HALVIK_12", serial);
    Holder holder(device->GetPath());
    ASSERT_TRUE(holder.Held());
    // One wait runs out behind the hold: the stall.
    EXPECT_FALSE(Ends(holder, [&] { return static_cast<int>(sn(*device, serial)); }));
    holder.LetGo();
    c.after(holder, *device, serial);
    holder.LetGo();
    EXPECT_EQ(0, device->Exit());
  }
}

// A client stopped while it waits at the gate keeps the gate: a single try takes the free lock at
// once, the first wait takes it once its time at the gate has run out, and the waits after it
// pass the stopped client by, also across the transport's opens, so the transport's commands all
// go through; once the client has gone the gate serves again.
TEST_F(CommandLock, AClientStoppedAtTheGateHoldsUpOneWaitOnly) {
  constexpr int kCommands = 20;
  auto device = Open("HALVIK_12", "GATE");
  const std::string path = device->GetPath();
  std::string gateName = "OVUSBMutexGate_" + path;
  std::transform(gateName.begin(), gateName.end(), gateName.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::promise<bool> atGate;
  std::promise<void> leave;
  auto atGateFuture = atGate.get_future();
  std::thread waiter([&, leaving = leave.get_future()] {
    platform::NamedMutex gate = platform::NamedMutex::Create(gateName, false);
    const bool ok = gate.IsValid() && gate.Wait(platform::kInfinite) == platform::WaitResult::Signalled;
    atGate.set_value(ok);
    leaving.wait();
    if (ok) gate.Release();
  });
  ASSERT_TRUE(atGateFuture.get());
  device_io::UsbCommandLock lock(path);
  EXPECT_TRUE(lock.Acquire(0));
  lock.Release();
  auto answers = [&] {
    int answered = 0;
    for (int i = 0; i < kCommands; ++i) {
      char answer[1024] = {};
      answered += device->ExecuteCmd("sn", nullptr, device_io::ANSWER_TEXT, answer) == 0 &&
                  std::string("GATE") == answer;
    }
    return answered;
  };
  const auto start = Clock::now();
  EXPECT_EQ(kCommands, answers());
  const auto took = Clock::now() - start;
  EXPECT_LT(took, kFewTimeOuts) << std::chrono::duration<double>(took).count() << " s";
  // The device model opens the transport anew for each operation: the opens after the first
  // pass the stopped client by too, instead of each waiting out the gate once more.
  for (int open = 0; open < 2; ++open) {
    SCOPED_TRACE(open);
    ASSERT_EQ(0, device->Exit());
    const auto reopened = Clock::now();
    ASSERT_EQ(0, device->Init());
    EXPECT_EQ(kCommands, answers());
    const auto again = Clock::now() - reopened;
    EXPECT_LT(again, std::chrono::milliseconds(device_io::kScannerLockTimeoutMs))
        << std::chrono::duration<double>(again).count() << " s";
  }
  leave.set_value();
  waiter.join();
  EXPECT_TRUE(lock.Acquire(50));
  lock.Release();
  EXPECT_EQ(0, device->Exit());
}

}  // namespace
