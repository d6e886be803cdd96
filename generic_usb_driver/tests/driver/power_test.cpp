// Sleep and resume, wake signals and the race between cancelling and completing wait-wake.
#include <random>
#include <thread>

#include "driver_fixture.h"
#include "driver_state.h"

namespace orvusb_test {
namespace {

using namespace orvusb;

class Power : public DriverFixture {
 protected:
  void SetUp() override {}
  void StartWith(bool remote_wakeup) {
    FakeOptions options;
    options.remote_wakeup = remote_wakeup;
    Start(options);
  }
  ORVUSB_DEVICE_EXTENSION* Extension() { return ExtensionOf(*host_, device_); }
  int32_t IoCount() { return IoCountOf(Extension()); }
  // The power-down work item releases its counts right after the system request it serves has
  // completed, on its own thread: give it a moment (generously) to get there.
  int32_t SettledIoCount() {
    for (int i = 0; i < 3000 && IoCount() != 1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return IoCount();
  }
};

TEST_F(Power, SleepAbortsTransfersAndRefusesCodesUntilResume) {
  StartWith(false);
  std::vector<HostEvent::Kind> events;
  std::mutex m;
  SubscriptionId sub = host_->Subscribe([&](const HostEvent& e) {
    std::lock_guard<std::mutex> lock(m);
    events.push_back(e.kind);
  });
  auto read = Send(IOCTL_ORVUSB_REQUEST_IMAGE, U32(0), 2 * kStageBytes);
  ASSERT_EQ(fn_->WaitForIn(2), 2u);
  EXPECT_EQ(host_->SetSystemPower(SystemPower::kSleeping3), STATUS_SUCCESS);
  // The transfer came back before the device went down.
  EXPECT_TRUE(read->IsDone());
  EXPECT_EQ(read->status, STATUS_CANCELLED);
  EXPECT_TRUE(fn_->suspended());
  EXPECT_EQ(Extension()->DevicePowerState, PowerDeviceD2);
  auto refused = Call(IOCTL_ORVUSB_GET_DEVICE_DESCRIPTOR, {}, 18);
  EXPECT_EQ(refused->status, STATUS_INVALID_DEVICE_STATE);
  EXPECT_EQ(refused->information, 0u);

  EXPECT_EQ(host_->SetSystemPower(SystemPower::kWorking), STATUS_SUCCESS);
  EXPECT_FALSE(fn_->suspended());
  EXPECT_EQ(Extension()->DevicePowerState, PowerDeviceD0);
  EXPECT_EQ(Call(IOCTL_ORVUSB_GET_DEVICE_DESCRIPTOR, {}, 18)->status, STATUS_SUCCESS);
  EXPECT_EQ(SettledIoCount(), 1);
  host_->Unsubscribe(sub);
  EXPECT_EQ(events,
            (std::vector<HostEvent::Kind>{HostEvent::Kind::kPowerSuspend, HostEvent::Kind::kPowerResume}));
}

TEST_F(Power, WithoutRemoteWakeupNoWaitWakeIsArmed) {
  StartWith(false);
  EXPECT_EQ(Extension()->WaitWakeOutstanding, 0);
  EXPECT_EQ(host_->SignalWake(device_), STATUS_INVALID_DEVICE_STATE);
  EXPECT_EQ(host_->SetSystemPower(SystemPower::kSleeping3), STATUS_SUCCESS);
  EXPECT_EQ(Extension()->WaitWakeOutstanding, 0);
  EXPECT_EQ(host_->SignalWake(device_), STATUS_INVALID_DEVICE_STATE);
  EXPECT_EQ(host_->SetSystemPower(SystemPower::kWorking), STATUS_SUCCESS);
}

TEST_F(Power, WakeSignalInSleepBringsTheDeviceBackAndArmsAgain) {
  StartWith(true);
  ORVUSB_DEVICE_EXTENSION* ext = Extension();
  EXPECT_EQ(ext->WaitWakeOutstanding, 1);  // armed at start
  // The query within SystemWake finds it armed and requests nothing more.
  EXPECT_EQ(host_->SetSystemPower(SystemPower::kSleeping3), STATUS_SUCCESS);
  EXPECT_EQ(ext->WaitWakeOutstanding, 1);
  EXPECT_EQ(ext->DevicePowerState, PowerDeviceD2);
  EXPECT_EQ(host_->SignalWake(device_), STATUS_SUCCESS);
  EXPECT_EQ(ext->DevicePowerState, PowerDeviceD0);
  EXPECT_EQ(ext->WaitWakeOutstanding, 1);
  EXPECT_EQ(Call(IOCTL_ORVUSB_NOP, {}, 0)->status, STATUS_SUCCESS);
  EXPECT_EQ(host_->SetSystemPower(SystemPower::kWorking), STATUS_SUCCESS);
  // A wake in D0 finishes the request and nothing more is needed.
  EXPECT_EQ(host_->SignalWake(device_), STATUS_SUCCESS);
  EXPECT_EQ(ext->WaitWakeOutstanding, 0);
  EXPECT_EQ(host_->SignalWake(device_), STATUS_INVALID_DEVICE_STATE);
  EXPECT_EQ(SettledIoCount(), 1);
}

TEST_F(Power, QueryBeyondSystemWakeCancelsWaitWake) {
  StartWith(true);
  ORVUSB_DEVICE_EXTENSION* ext = Extension();
  ASSERT_EQ(ext->WaitWakeOutstanding, 1);
  EXPECT_EQ(host_->SetSystemPower(SystemPower::kHibernate), STATUS_SUCCESS);
  EXPECT_EQ(ext->WaitWakeOutstanding, 0);
  EXPECT_EQ(ext->WaitWakeIrp.load(), nullptr);
  EXPECT_EQ(ext->DevicePowerState, PowerDeviceD3);
  EXPECT_EQ(host_->SignalWake(device_), STATUS_INVALID_DEVICE_STATE);
  EXPECT_EQ(host_->SetSystemPower(SystemPower::kWorking), STATUS_SUCCESS);
  EXPECT_EQ(Call(IOCTL_ORVUSB_NOP, {}, 0)->status, STATUS_SUCCESS);
  // A second arming while one is outstanding is refused.
  EXPECT_EQ(Orvusb_IssueWaitWake(ext), STATUS_PENDING);
  EXPECT_EQ(Orvusb_IssueWaitWake(ext), STATUS_DEVICE_BUSY);
  EXPECT_EQ(ext->WaitWakeOutstanding, 1);
}

// The wait-wake request is completed by the bus (a wake signal) while stop cancels it on
// another thread; whichever comes first, exactly one party finishes it and nothing is left.
TEST_F(Power, WaitWakeCancelRacesCompletion) {
  StartWith(true);
  ORVUSB_DEVICE_EXTENSION* ext = Extension();
  std::mutex m;
  std::vector<NtStatus> finals;  // final status of every wait-wake request, as its requester saw it
  devhost::testing::ObservePowerRequests([&](uint8_t minor, NtStatus status) {
    if (minor != IRP_MN_WAIT_WAKE) return;
    std::lock_guard<std::mutex> lock(m);
    finals.push_back(status);
  });
  std::mt19937 rng(20261215);
  int woke = 0, cancelled = 0;
  const int kRounds = 150;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(ext->WaitWakeOutstanding, 1);
    // Every third round wakes before the stop, every third stops before the wake, so both
    // orderings happen whatever the scheduler does; the rest race.
    const int order = round % 3;
    const int wake_spin = int(rng() % 2000), stop_spin = int(rng() % 2000);
    NtStatus wake = 0, stop = 0;
    auto do_wake = [&] {
      for (volatile int i = 0; i < wake_spin; ++i) {
      }
      wake = host_->SignalWake(device_);
    };
    auto do_stop = [&] {
      for (volatile int i = 0; i < stop_spin; ++i) {
      }
      stop = host_->SendPnp(device_, PnpAction::kStop);
    };
    if (order == 0) {
      do_wake();
      do_stop();
      EXPECT_EQ(wake, STATUS_SUCCESS);
    } else if (order == 1) {
      do_stop();
      do_wake();
      EXPECT_NE(wake, STATUS_SUCCESS);
    } else {
      std::thread waker(do_wake);
      std::thread stopper(do_stop);
      waker.join();
      stopper.join();
    }
    ASSERT_EQ(stop, STATUS_SUCCESS);
    NtStatus final_status;
    {
      // One request ended this round: completed by the wake, or cancelled by the stop.
      std::lock_guard<std::mutex> lock(m);
      ASSERT_EQ(finals.size(), size_t(round + 1));
      final_status = finals.back();
    }
    // Once the stop has taken the request it ends cancelled, even when the device's wake
    // reached the bus in the same moment; a wake the bus could not deliver never succeeds.
    if (order == 0) {
      EXPECT_EQ(final_status, STATUS_SUCCESS);
    }
    if (order == 1 || wake != STATUS_SUCCESS) {
      EXPECT_EQ(final_status, STATUS_CANCELLED);
    }
    EXPECT_TRUE(final_status == STATUS_SUCCESS || final_status == STATUS_CANCELLED)
        << std::hex << final_status;
    (final_status == STATUS_SUCCESS ? woke : cancelled)++;
    EXPECT_EQ(ext->WaitWakeOutstanding, 0);
    EXPECT_EQ(ext->WaitWakeIrp.load(), nullptr);
    EXPECT_EQ(SettledIoCount(), 1);
    ASSERT_EQ(host_->SendPnp(device_, PnpAction::kStart), STATUS_SUCCESS);
  }
  devhost::testing::ObservePowerRequests(nullptr);
  EXPECT_EQ(woke + cancelled, kRounds);
  EXPECT_GE(woke, kRounds / 3);
  EXPECT_GE(cancelled, kRounds / 3);
}

}  // namespace
}  // namespace orvusb_test
