// PnP states, removal under load and the outstanding-request count.
#include <random>
#include <thread>

#include "driver_fixture.h"
#include "driver_state.h"
#include "raw_irp.h"

namespace orvusb_test {
namespace {

using namespace orvusb;

class Pnp : public DriverFixture {
 protected:
  ORVUSB_DEVICE_EXTENSION* Extension() { return ExtensionOf(*host_, device_); }
  int32_t IoCount() { return IoCountOf(Extension()); }
  // Runs f on a thread while the manual clock moves on, until f returns.
  template <class F>
  void WithClockRunning(F f) {
    std::atomic<bool> finished{false};
    std::thread worker([&] {
      f();
      finished = true;
    });
    while (!finished) {
      host_->AdvanceClock(500);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    worker.join();
  }
};

TEST_F(Pnp, QueriesRefuseRequestsUntilCancelled) {
  struct Case {
    PnpAction query, cancel;
  };
  for (const Case& c : {Case{PnpAction::kQueryStop, PnpAction::kCancelStop},
                        Case{PnpAction::kQueryRemove, PnpAction::kCancelRemove}}) {
    ASSERT_EQ(host_->SendPnp(device_, c.query), STATUS_SUCCESS);
    auto refused = Call(IOCTL_ORVUSB_NOP, {}, 0);
    EXPECT_EQ(refused->status, STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(refused->information, 0u);
    auto read = Call(IOCTL_ORVUSB_REQUEST_IMAGE, U32(0), 64);
    EXPECT_EQ(read->status, STATUS_INVALID_DEVICE_STATE);
    HandleId other = 0;
    EXPECT_EQ(host_->Open(path_, kAccessRead, &other), STATUS_INVALID_DEVICE_STATE);
    ASSERT_EQ(host_->SendPnp(device_, c.cancel), STATUS_SUCCESS);
    EXPECT_EQ(Call(IOCTL_ORVUSB_NOP, {}, 0)->status, STATUS_SUCCESS);
    EXPECT_EQ(IoCount(), 1);
  }
  // A second query with nothing in flight passes at once as well.
  ASSERT_EQ(host_->SendPnp(device_, PnpAction::kQueryStop), STATUS_SUCCESS);
  ASSERT_EQ(host_->SendPnp(device_, PnpAction::kCancelStop), STATUS_SUCCESS);
}

TEST_F(Pnp, QueryStopWaitsForThePendingImageRequest) {
  TearDown();
  Start(FakeOptions{}, /*manual_clock=*/true);
  auto read = Send(IOCTL_ORVUSB_REQUEST_IMAGE, U32(0), 2 * kStageBytes);
  ASSERT_EQ(fn_->WaitForIn(2), 2u);
  std::atomic<bool> answered{false};
  NtStatus query = 0;
  std::thread pnp([&] {
    query = host_->SendPnp(device_, PnpAction::kQueryStop);
    answered = true;
  });
  // Without the clock moving the query can only end when the request is back.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(answered);
  fn_->CompleteIn(kStageBytes);
  fn_->CompleteIn(kStageBytes);
  pnp.join();
  EXPECT_EQ(query, STATUS_SUCCESS);
  ASSERT_TRUE(read->Wait());
  EXPECT_EQ(read->status, STATUS_SUCCESS);
  EXPECT_EQ(host_->SendPnp(device_, PnpAction::kCancelStop), STATUS_SUCCESS);
}

TEST_F(Pnp, QueryGivesUpAfterFiveSecondsWhileBusy) {
  TearDown();
  Start(FakeOptions{}, /*manual_clock=*/true);
  auto read = Send(IOCTL_ORVUSB_REQUEST_IMAGE, U32(0), 64);
  ASSERT_EQ(fn_->WaitForIn(1), 1u);
  for (PnpAction query : {PnpAction::kQueryStop, PnpAction::kQueryRemove}) {
    NtStatus status = 0;
    WithClockRunning([&] { status = host_->SendPnp(device_, query); });
    EXPECT_EQ(status, STATUS_DEVICE_BUSY);
    EXPECT_EQ(Call(IOCTL_ORVUSB_NOP, {}, 0)->status, STATUS_SUCCESS);
  }
  // An orderly removal is refused the same way and the device stays.
  NtStatus unplug = 0;
  WithClockRunning([&] { unplug = host_->Unplug(device_, false); });
  EXPECT_EQ(unplug, STATUS_DEVICE_BUSY);
  EXPECT_EQ(host_->Devices().size(), 1u);
  fn_->CompleteIn(64);
  ASSERT_TRUE(read->Wait());
  EXPECT_EQ(read->status, STATUS_SUCCESS);
}

TEST_F(Pnp, StopAndStartConfigureAgain) {
  ASSERT_EQ(host_->SendPnp(device_, PnpAction::kQueryStop), STATUS_SUCCESS);
  ASSERT_EQ(host_->SendPnp(device_, PnpAction::kStop), STATUS_SUCCESS);
  EXPECT_EQ(fn_->configuration(), 0);
  EXPECT_EQ(Call(IOCTL_ORVUSB_NOP, {}, 0)->status, STATUS_INVALID_DEVICE_STATE);
  // Only the per-open record is left of the driver's blocks.
  EXPECT_EQ(devhost::km::PoolBlocksOfTag(TAG_GEN), 1u);
  EXPECT_EQ(Extension()->DeviceDescriptor, nullptr);
  ASSERT_EQ(host_->SendPnp(device_, PnpAction::kStart), STATUS_SUCCESS);
  EXPECT_EQ(fn_->configuration(), 1);
  EXPECT_EQ(fn_->set_configuration_calls(), 3);
  EXPECT_NE(Extension()->DeviceDescriptor, nullptr);
  EXPECT_EQ(Call(IOCTL_ORVUSB_GET_DEVICE_DESCRIPTOR, {}, 18)->information, 18u);
  auto read = Send(IOCTL_ORVUSB_REQUEST_IMAGE, U32(0), 16);
  ASSERT_EQ(fn_->WaitForIn(1), 1u);
  fn_->CompleteIn(16);
  ASSERT_TRUE(read->Wait());
  EXPECT_EQ(read->status, STATUS_SUCCESS);
}

TEST_F(Pnp, RemovalUnderLoadWaitsForTheTransfersAndFreesEverything) {
  HandleId second = 0;
  ASSERT_EQ(host_->Open(path_, kAccessRead | kAccessWrite, &second), STATUS_SUCCESS);
  std::vector<std::shared_ptr<Outcome>> reads;
  for (int i = 0; i < 4; ++i) reads.push_back(Send(IOCTL_ORVUSB_REQUEST_IMAGE, U32(0), 3 * kStageBytes));
  reads.push_back(Send(IOCTL_ORVUSB_REQUEST_IMAGE, U32(0), kStageBytes, second));
  ASSERT_EQ(fn_->WaitForIn(13), 13u);
  fn_->CompleteIn(kStageBytes);
  std::atomic<bool> stop{false};
  std::thread vendor([&] {
    while (!stop) Call(IOCTL_ORVUSB_VENDOR_REQUEST, VendorBlock(0xA8, 0, 0, 6, 1), 6);
  });
  // The device lets go of its transfers only when the test says so: the bus has failed them,
  // yet every stage is still pending for the driver when removal reaches it.
  fn_->HoldHostFinishes(true);
  ORVUSB_DEVICE_EXTENSION* ext = Extension();
  std::atomic<bool> returned{false};
  NtStatus unplug = 0;
  std::thread pnp([&] {
    unplug = host_->Unplug(device_, true);
    returned = true;
  });
  ASSERT_GE(fn_->WaitForHeld(12), 12u);
  for (int waited = 0; !returned && ext->PnpState != Removed && waited < 30000; waited += 5)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_FALSE(returned) << "removal did not wait for the held stages";
  EXPECT_EQ(ext->PnpState, Removed);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(returned);
  EXPECT_GT(devhost::km::PoolBlocksOfTag(TAG_STAGE), 0u);
  for (auto& r : reads) EXPECT_FALSE(r->IsDone());
  // Another thread than the removal's finishes the held stages.
  EXPECT_GE(fn_->ReleaseHeld(), 12u);
  pnp.join();
  EXPECT_EQ(unplug, STATUS_SUCCESS);
  unplugged_ = true;
  // Removal returned only after every transfer had come back.
  for (auto& r : reads) {
    EXPECT_TRUE(r->IsDone());
    EXPECT_EQ(r->status, STATUS_DEVICE_NOT_CONNECTED);
  }
  EXPECT_EQ(reads[0]->information, kStageBytes);
  for (size_t i = 1; i < reads.size(); ++i) EXPECT_EQ(reads[i]->information, 0u);
  stop = true;
  vendor.join();
  EXPECT_EQ(devhost::km::PoolBlocksOfTag(TAG_STAGE), 0u);
  // The open handles keep only their per-open records; requests on them fail now.
  EXPECT_EQ(host_->Pool().outstanding, 2u);
  auto late = Call(IOCTL_ORVUSB_NOP, {}, 0);
  EXPECT_EQ(late->status, STATUS_DELETE_PENDING);
  EXPECT_EQ(host_->Close(second), STATUS_SUCCESS);
  EXPECT_EQ(host_->Pool().outstanding, 1u);
}

TEST_F(Pnp, SurpriseRemovalThenRemovalDisablesOnce) {
  std::mutex m;
  std::vector<HostEvent> events;
  SubscriptionId sub = host_->Subscribe([&](const HostEvent& e) {
    std::lock_guard<std::mutex> lock(m);
    events.push_back(e);
  });
  DeviceObject* fdo = devhost::testing::FunctionDevice(*host_, device_);
  EXPECT_EQ(host_->Unplug(device_, true), STATUS_SUCCESS);
  unplugged_ = true;
  host_->Unsubscribe(sub);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, HostEvent::Kind::kInterfaceRemoval);
  EXPECT_EQ(events[0].path, path_);
  // The device left the bus first: the aborts reach the bus, not the function.
  EXPECT_EQ(fn_->aborts(), 0);
  EXPECT_TRUE(host_->Interfaces().empty());
  // The driver's device object is gone for PnP: every request gets "delete pending".
  EXPECT_EQ(SendRaw(fdo, IRP_MJ_PNP, IRP_MN_QUERY_CAPABILITIES), STATUS_DELETE_PENDING);
  EXPECT_EQ(SendRaw(fdo, IRP_MJ_POWER, IRP_MN_SET_POWER, nullptr, PowerSystemWorking), STATUS_DELETE_PENDING);
}

TEST_F(Pnp, AFunctionIsNeverDestroyedOnTheThreadThatCompletesItsTransfers) {
  // Two reads on one pipe; the first stalls, so the port ends the second from inside the first's
  // completion, on the completing thread. The function holds that thread there until the device
  // is unplugged and every other owner has let go (or a bound passes).
  auto first = Send(IOCTL_ORVUSB_REQUEST_IMAGE, U32(0), 64);
  auto second = Send(IOCTL_ORVUSB_REQUEST_IMAGE, U32(0), 64);
  ASSERT_EQ(fn_->WaitForIn(2), 2u);
  std::mutex m;
  std::condition_variable cv;
  bool inCompletion = false, released = false;
  std::thread::id destroyedOn;
  fn_->on_destroyed = [&] {
    std::lock_guard<std::mutex> lock(m);
    destroyedOn = std::this_thread::get_id();
  };
  fn_->on_host_finish = [&](const std::shared_ptr<UsbTransfer>& t, UsbdStatus status) {
    t->Fail(status);
    std::unique_lock<std::mutex> lock(m);
    if (status != UsbdStatus::kEndpointHalted) return;
    inCompletion = true;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(1), [&] { return released; });
  };
  // Not an owner: the host's port holds the function.
  std::thread completer([fn = fn_.get()] { fn->CompleteIn(0, UsbdStatus::kStallPid); });
  const std::thread::id completing = completer.get_id();
  {
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return inCompletion; }));
  }
  ASSERT_TRUE(first->Wait());
  ASSERT_TRUE(second->Wait());
  fn_.reset();
  EXPECT_EQ(host_->Close(handle_), STATUS_SUCCESS);
  handle_ = 0;
  EXPECT_EQ(host_->Unplug(device_, true), STATUS_SUCCESS);
  unplugged_ = true;
  {
    std::lock_guard<std::mutex> lock(m);
    released = true;
    cv.notify_all();
  }
  completer.join();
  std::lock_guard<std::mutex> lock(m);
  EXPECT_NE(destroyedOn, std::thread::id());
  EXPECT_NE(destroyedOn, completing);
}

TEST_F(Pnp, OrderlyRemovalWhenIdle) {
  EXPECT_EQ(host_->Unplug(device_, false), STATUS_SUCCESS);
  unplugged_ = true;
  EXPECT_TRUE(host_->Devices().empty());
  EXPECT_EQ(fn_->aborts(), 2);
}

TEST_F(Pnp, CapabilitiesQuery) {
  DeviceObject* top = devhost::testing::StackTop(*host_, device_);
  DeviceCapabilities small;
  small.size = 48;
  EXPECT_EQ(SendRaw(top, IRP_MJ_PNP, IRP_MN_QUERY_CAPABILITIES, &small), STATUS_UNSUCCESSFUL);
  DeviceCapabilities caps;
  EXPECT_EQ(SendRaw(top, IRP_MJ_PNP, IRP_MN_QUERY_CAPABILITIES, &caps), STATUS_SUCCESS);
  EXPECT_TRUE(caps.flags & kCapSurpriseRemovalOK);
  EXPECT_EQ(caps.device_state[PowerSystemWorking], PowerDeviceD0);
  EXPECT_TRUE(Extension()->Capabilities.flags & kCapSurpriseRemovalOK);
}

TEST_F(Pnp, OutstandingRequestCountFollowsEveryRequest) {
  EXPECT_EQ(IoCount(), 1);
  RequestId id = 0;
  auto read = Send(IOCTL_ORVUSB_REQUEST_IMAGE, U32(0), 3 * kStageBytes, 0, &id);
  ASSERT_EQ(fn_->WaitForIn(3), 3u);
  EXPECT_EQ(IoCount(), 1 + 1 + 3);  // device object, the transfer, its three stages
  fn_->CompleteIn(kStageBytes);
  EXPECT_EQ(IoCount(), 1 + 1 + 2);
  host_->Cancel(handle_, id);
  ASSERT_TRUE(read->Wait());
  EXPECT_EQ(IoCount(), 1);

  // Many requests of every kind from several threads, with cancels: the count comes back to 1.
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(t);
      for (int i = 0; i < 40; ++i) {
        switch (rng() % 4) {
          case 0:
            Call(IOCTL_ORVUSB_VENDOR_REQUEST, VendorBlock(0xA8, 0, 0, 6, 1), 6);
            break;
          case 1:
            Call(IOCTL_ORVUSB_GET_CONFIG_DESCRIPTOR, {}, 9);
            break;
          default: {
            RequestId r = 0;
            auto o = Send(IOCTL_ORVUSB_REQUEST_IMAGE, U32(0), kStageBytes + 1, 0, &r);
            if (rng() % 2) fn_->CompleteIn(kStageBytes);
            host_->Cancel(handle_, r);
            o->Wait();
          }
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(IoCount(), 1);
  EXPECT_EQ(devhost::km::PoolBlocksOfTag(TAG_STAGE), 0u);
}

// Plugs without the fixture's device; the start outcome is what the test looks at.
class StartOutcome : public DriverFixture {
 protected:
  void SetUp() override {
    HostOptions ho;
    ho.usb_driver = orvusb::DriverEntry;
    host_ = Host::Create(ho);
  }
  NtStatus PlugWith(std::vector<uint8_t> configuration) {
    FakeOptions options;
    options.configuration = std::move(configuration);
    fn_ = std::make_shared<FakeFunction>(options);
    return host_->Plug(fn_, &device_);
  }
};

TEST_F(StartOutcome, BadConfigurationsFailTheStartAndLeaveNothing) {
  auto header8 = Configuration({{0, {{0x81, 2}}}}, 0x80);
  header8[2] = 8;
  header8[3] = 0;
  // The second endpoint descriptor claims its seven bytes, but the configuration ends three bytes in.
  auto cutEndpoint = Configuration({{0, {{0x81, 2}, {0x02, 2}}}}, 0x80);
  cutEndpoint.resize(cutEndpoint.size() - 4);
  cutEndpoint[2] = uint8_t(cutEndpoint.size());
  struct Case {
    const char* name;
    std::vector<uint8_t> configuration;
    NtStatus status;
  };
  const std::vector<Case> cases = {
      {"total length 8", header8, STATUS_DEVICE_DATA_ERROR},
      {"no interfaces", Configuration({}, 0x80), STATUS_INSUFFICIENT_RESOURCES},
      {"announces two, holds one", Configuration({{0, {{0x81, 2}}}}, 0x80, 2), STATUS_INSUFFICIENT_RESOURCES},
      {"last endpoint cut short", cutEndpoint, STATUS_UNSUCCESSFUL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlugWith(c.configuration), c.status);
    EXPECT_EQ(device_, 0u);
    EXPECT_TRUE(host_->Interfaces().empty());
    EXPECT_EQ(host_->Pool().outstanding, 0u);
  }
}

TEST_F(StartOutcome, InterfacesAreFoundByNumberAndPipesFillThirtySlots) {
  std::vector<std::pair<uint8_t, uint8_t>> twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back({uint8_t(0x81 + (i % 15)), 2});
  ASSERT_EQ(PlugWith(Configuration({{0, twenty}, {5, twenty}}, 0x80)), STATUS_SUCCESS);
  auto* ext =
      static_cast<ORVUSB_DEVICE_EXTENSION*>(devhost::testing::FunctionDevice(*host_, device_)->extension);
  ASSERT_EQ(ext->InterfaceCount, 2u);
  EXPECT_EQ(ext->InterfaceTable[1]->interface_number, 5);
  EXPECT_EQ(ext->PipeCount, 30u);
  EXPECT_EQ(ext->PipeSlots[19], &ext->InterfaceTable[0]->pipes[19]);
  EXPECT_EQ(ext->PipeSlots[20], &ext->InterfaceTable[1]->pipes[0]);
  EXPECT_EQ(ext->PipeSlots[29], &ext->InterfaceTable[1]->pipes[9]);
  EXPECT_EQ(host_->Unplug(device_, false), STATUS_SUCCESS);
  unplugged_ = true;
}

TEST_F(StartOutcome, DescriptorReadIsTriedThreeTimes) {
  fn_ = std::make_shared<FakeFunction>(FakeOptions{});
  EXPECT_EQ(host_->Plug(fn_, &device_), STATUS_SUCCESS);
  // A start after a stop reads the descriptors again: short twice, then whole, succeeds.
  ASSERT_EQ(host_->SendPnp(device_, PnpAction::kQueryStop), STATUS_SUCCESS);
  ASSERT_EQ(host_->SendPnp(device_, PnpAction::kStop), STATUS_SUCCESS);
  usb::Fault cut;
  cut.kind = usb::Fault::Kind::kShort;
  cut.endpoint = 0;
  cut.count = 2;
  cut.short_length = 4;
  ASSERT_EQ(host_->InjectFault(device_, cut), STATUS_SUCCESS);
  EXPECT_EQ(host_->SendPnp(device_, PnpAction::kStart), STATUS_SUCCESS);
  // Three bad answers fail it.
  ASSERT_EQ(host_->SendPnp(device_, PnpAction::kQueryStop), STATUS_SUCCESS);
  ASSERT_EQ(host_->SendPnp(device_, PnpAction::kStop), STATUS_SUCCESS);
  cut.count = 3;
  ASSERT_EQ(host_->InjectFault(device_, cut), STATUS_SUCCESS);
  EXPECT_EQ(host_->SendPnp(device_, PnpAction::kStart), STATUS_DEVICE_DATA_ERROR);
  EXPECT_EQ(host_->Unplug(device_, true), STATUS_SUCCESS);
  unplugged_ = true;
}

}  // namespace
}  // namespace orvusb_test
