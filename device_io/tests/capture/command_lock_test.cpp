// The scanner's command lock kept by a holder that never lets go (a hung process): every wait of a
// transport for it ends with an error at the lock time-out, and once one has, the operation's
// later commands give up at once instead of each waiting again, until the lock is free again.
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "ScannerLocks.h"
#include "device_io/Device_Usb_Us.h"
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

// Keeps the scanner's command lock on a thread of its own until let go.
class Holder {
 public:
  explicit Holder(const std::string& path) {
    auto got = heldPromise_.get_future();
    auto letGo = letGo_.get_future();
    thread_ = std::thread([this, path, letGo = std::move(letGo)] {
      device_io::UsbCommandLock lock(path);
      const bool ok = lock.IsValid() && lock.Acquire(platform::kInfinite);
      heldPromise_.set_value(ok);
      if (!ok) return;
      letGo.wait();
      lock.Release();
    });
    held_ = got.get();
  }
  ~Holder() { LetGo(); }
  bool Held() const { return held_; }
  void LetGo() {
    if (!thread_.joinable()) return;
    if (held_) letGo_.set_value();
    thread_.join();
  }

 private:
  std::promise<bool> heldPromise_;
  std::promise<void> letGo_;
  std::thread thread_;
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
        device->Init();
        commands();
        return failed;
      },
      &took);
  EXPECT_EQ(22, failures);
  EXPECT_LT(took, kFewTimeOuts) << std::chrono::duration<double>(took).count() << " s";
  std::printf("22 commands behind a hung holder: %.1f s\n", std::chrono::duration<double>(took).count());
  // Free again, the lock serves the next command at once.
  holder.LetGo();
  char answer[1024] = {};
  EXPECT_EQ(0, device->ExecuteCmd("sn", nullptr, device_io::ANSWER_TEXT, answer));
  EXPECT_STREQ("LOCKOP", answer);
  EXPECT_EQ(0, device->Exit());
}

}  // namespace
