// Staged transfers: how a buffer is cut into stages, and how short stages, transaction errors,
// stalls, cancellation and pool exhaustion end the request.
#include <thread>

#include "devhost/km.h"
#include "driver_fixture.h"

namespace orvusb_test {
namespace {

using namespace orvusb;
constexpr uint32_t S = kStageBytes;

class Stages : public DriverFixture {
 protected:
  // Stage blocks of the driver still allocated.
  static uint64_t StageBlocks() {
    using devhost::km::MakeTag;
    // Sums the blocks under three pool tags, so zero means that none of these allocations outlived
    // its request.
    return devhost::km::PoolBlocksOfTag(MakeTag("src ")) + devhost::km::PoolBlocksOfTag(MakeTag("surb")) +
           devhost::km::PoolBlocksOfTag(MakeTag("urb "));
  }
};

struct SplitRow {
  uint32_t length;
  size_t stages;
};

TEST_F(Stages, BufferIsCutIntoStagesOfAtMost512KiB) {
  // Each row pairs a length with its stage count, rounded up: 6 * S + 5 bytes need six full stages
  // and one of 5 bytes, so 7.
  for (const SplitRow& row :
       std::vector<SplitRow>{{0, 0}, {1, 1}, {S, 1}, {S + 1, 2}, {3 * S, 3}, {6 * S + 5, 7}}) {
    SCOPED_TRACE(row.length);
    // The counter keeps running across the rows, so each row compares against its own starting
    // value.
    const int submitted = fn_->in_submitted();
    auto o = Send(IOCTL_ORVUSB_REQUEST_IMAGE, U32(0), row.length);
    if (row.stages == 0) {
      // Nothing to move: done inside the dispatch, and no stage reached the device.
      ASSERT_TRUE(o->Wait());
      EXPECT_TRUE(o->inline_completion);
      EXPECT_EQ(o->status, STATUS_SUCCESS);
      EXPECT_EQ(o->information, 0u);
      EXPECT_EQ(fn_->in_submitted(), submitted);
      EXPECT_EQ(StageBlocks(), 0u);
      continue;
    }
    EXPECT_EQ(o->returned, STATUS_PENDING);
    ASSERT_EQ(fn_->WaitForIn(row.stages), row.stages);
    // The stages stay at the device until CompleteIn answers them, so the request cannot have
    // finished yet.
    EXPECT_FALSE(o->IsDone());
    uint32_t left = row.length;
    for (size_t i = 0; i < row.stages; ++i) {
      // Full stages come first and the remainder last: S + 1 bytes are answered with S and then 1.
      uint32_t n = left < S ? left : S;
      ASSERT_TRUE(fn_->CompleteIn(n));
      left -= n;
    }
    EXPECT_EQ(fn_->in_submitted(), submitted + int(row.stages));
    ASSERT_TRUE(o->Wait());
    EXPECT_EQ(o->status, STATUS_SUCCESS);
    EXPECT_EQ(o->information, row.length);
    // The data landed where each stage points, in order.
    for (uint32_t off : {0u, row.length - 1}) {
      // The expected pattern starts again with each stage: for a length of S + 1 the last byte is
      // at offset S, so within is 0 and the value is 1.
      uint32_t within = off % S;
      EXPECT_EQ(o->output[off], uint8_t(within * 7 + 1)) << off;
    }
    EXPECT_EQ(StageBlocks(), 0u);
  }
}

TEST_F(Stages, EveryTransferCodeMovesItsBuffer) {
  for (uint32_t code :
       {IOCTL_ORVUSB_READ_PIPE, IOCTL_ORVUSB_READ_PIPE_IN_DIRECT, IOCTL_ORVUSB_REQUEST_IMAGE}) {
    // One byte over the limit makes each code use two stages, S bytes and 1 byte.
    auto o = Send(code, U32(0), S + 1);
    ASSERT_EQ(fn_->WaitForIn(2), 2u);
    fn_->CompleteIn(S);
    fn_->CompleteIn(1);
    ASSERT_TRUE(o->Wait());
    EXPECT_EQ(o->status, STATUS_SUCCESS);
    EXPECT_EQ(o->information, S + 1);
  }
  // Host to device: the bus refuses a direction flag that does not match the endpoint.
  auto send = Call(IOCTL_ORVUSB_SEND_BUFFER, U32(1), 2 * S + 3);
  // The 2 * S + 3 bytes go out as S, S and 3, which gives the three transfers counted below.
  EXPECT_EQ(send->status, STATUS_SUCCESS);
  EXPECT_EQ(send->information, 2 * S + 3);
  EXPECT_EQ(fn_->out_bytes(), 2 * S + 3);
  EXPECT_EQ(fn_->out_transfers(), 3);
  // An empty send moves nothing over the bus.
  auto empty = Call(IOCTL_ORVUSB_SEND_BUFFER, U32(1), 0);
  EXPECT_EQ(empty->status, STATUS_SUCCESS);
  EXPECT_EQ(empty->information, 0u);
  EXPECT_EQ(fn_->out_transfers(), 3);
}

struct BreakRow {
  const char* name;
  int stage;               // the stage that ends short or with an error
  bool transaction_error;  // else short
  uint32_t bytes;          // what that stage brings
  NtStatus status;
  // Counts the full stages before the break plus the bytes of a short stage; bytes that come with
  // a transaction error are left out, so "error second" brings 10 but expects S.
  uint64_t information;
};

TEST_F(Stages, ShortStageOrTransactionErrorCancelsTheRest) {
  const std::vector<BreakRow> rows = {
      {"short first", 0, false, 100, STATUS_BUFFER_OVERFLOW, 100},
      {"short second", 1, false, 0, STATUS_BUFFER_OVERFLOW, S},
      {"short last", 2, false, S - 1, STATUS_BUFFER_OVERFLOW, 3 * S - 1},
      {"error first", 0, true, 0, STATUS_END_OF_FILE, 0},
      {"error second", 1, true, 10, STATUS_END_OF_FILE, S},
      {"error last", 2, true, 0, STATUS_END_OF_FILE, 2 * S},
  };
  for (const BreakRow& row : rows) {
    SCOPED_TRACE(row.name);
    auto o = Send(IOCTL_ORVUSB_REQUEST_IMAGE, U32(0), 3 * S);
    ASSERT_EQ(fn_->WaitForIn(3), 3u);
    // Stages are answered in order, so these full completions make the next CompleteIn hit the
    // stage the row is about.
    for (int i = 0; i < row.stage; ++i) ASSERT_TRUE(fn_->CompleteIn(S));
    ASSERT_TRUE(fn_->CompleteIn(
        row.bytes, row.transaction_error ? usb::UsbdStatus::kTransactionError : usb::UsbdStatus::kSuccess));
    ASSERT_TRUE(o->Wait());
    EXPECT_EQ(o->status, row.status) << std::hex << o->status;
    EXPECT_EQ(o->information, row.information);
    // The stages behind it were cancelled, none is left at the device.
    EXPECT_EQ(fn_->LiveInCount(), 0u);
    EXPECT_EQ(StageBlocks(), 0u);
  }
}

TEST_F(Stages, ShortStageFromTheBusFault) {
  usb::Fault cut;
  cut.kind = usb::Fault::Kind::kShort;
  cut.endpoint = 0x81;
  // Lets the first stage pass untouched, so the fault falls on the second.
  cut.skip = 1;
  cut.short_length = 77;
  ASSERT_EQ(host_->InjectFault(device_, cut), STATUS_SUCCESS);
  auto o = Send(IOCTL_ORVUSB_REQUEST_IMAGE, U32(0), 3 * S);
  ASSERT_GE(fn_->WaitForIn(3), 3u);
  fn_->CompleteIn(S);
  fn_->CompleteIn(S);  // the second stage was offered 77 bytes only
  ASSERT_TRUE(o->Wait());
  EXPECT_EQ(o->status, STATUS_BUFFER_OVERFLOW);
  // S from the first stage and 77 from the cut one; the third adds nothing.
  EXPECT_EQ(o->information, S + 77);
}

TEST_F(Stages, StalledPipeFailsTheTransferWithTheStageFailure) {
  usb::Fault stall;
  stall.kind = usb::Fault::Kind::kStall;
  stall.endpoint = 0x81;
  stall.skip = 1;
  ASSERT_EQ(host_->InjectFault(device_, stall), STATUS_SUCCESS);
  auto o = Send(IOCTL_ORVUSB_REQUEST_IMAGE, U32(0), 3 * S);
  ASSERT_TRUE(fn_->WaitForIn(1) >= 1);
  fn_->CompleteIn(S);
  ASSERT_TRUE(o->Wait());
  EXPECT_EQ(o->status, STATUS_UNSUCCESSFUL);
  // Only the first stage counts, as the stalled one delivered no data.
  EXPECT_EQ(o->information, S);
  // The pipe stays halted until it is reset.
  auto halted = Send(IOCTL_ORVUSB_REQUEST_IMAGE, U32(0), 16);
  // No CompleteIn is needed here, because the halted pipe fails the request by itself.
  ASSERT_TRUE(halted->Wait());
  EXPECT_EQ(halted->status, STATUS_UNSUCCESSFUL);
  EXPECT_EQ(Call(IOCTL_ORVUSB_RESET_PIPE, U32(0), 0)->status, STATUS_SUCCESS);
  EXPECT_EQ(fn_->resets(), 1);
  auto again = Send(IOCTL_ORVUSB_REQUEST_IMAGE, U32(0), 16);
  ASSERT_EQ(fn_->WaitForIn(1), 1u);
  fn_->CompleteIn(16);
  ASSERT_TRUE(again->Wait());
  EXPECT_EQ(again->status, STATUS_SUCCESS);
}

TEST_F(Stages, CancelEndsThePendingRequestWithTheBytesSoFar) {
  RequestId id = 0;
  auto o = Send(IOCTL_ORVUSB_REQUEST_IMAGE, U32(0), 3 * S, 0, &id);
  ASSERT_EQ(fn_->WaitForIn(3), 3u);
  ASSERT_TRUE(fn_->CompleteIn(S));
  // One finished stage out of three must not complete the whole request.
  EXPECT_FALSE(o->IsDone());
  host_->Cancel(handle_, id);
  ASSERT_TRUE(o->Wait());
  EXPECT_EQ(o->status, STATUS_CANCELLED);
  EXPECT_EQ(o->information, S);
  EXPECT_EQ(fn_->LiveInCount(), 0u);
  EXPECT_EQ(StageBlocks(), 0u);
}

TEST_F(Stages, AbortPipeBringsThePendingStagesBack) {
  auto o = Send(IOCTL_ORVUSB_REQUEST_IMAGE, U32(0), 2 * S);
  ASSERT_EQ(fn_->WaitForIn(2), 2u);
  // Unlike a cancel by request id, this acts on the whole pipe, yet the read also ends as
  // cancelled, here with 0 bytes because no stage had finished.
  auto abort = Call(IOCTL_ORVUSB_ABORT_PIPE, U32(0), 0);
  EXPECT_EQ(abort->status, STATUS_SUCCESS);
  ASSERT_TRUE(o->Wait());
  EXPECT_EQ(o->status, STATUS_CANCELLED);
  EXPECT_EQ(o->information, 0u);
  EXPECT_EQ(fn_->aborts(), 1);
}

TEST_F(Stages, DeviceThatVanishesMidTransfer) {
  auto o = Send(IOCTL_ORVUSB_REQUEST_IMAGE, U32(0), 2 * S);
  ASSERT_EQ(fn_->WaitForIn(2), 2u);
  // Completed before the device goes, so these S bytes must still be reported with the failure.
  fn_->CompleteIn(S);
  usb::Fault vanish;
  vanish.kind = usb::Fault::Kind::kVanish;
  ASSERT_EQ(host_->InjectFault(device_, vanish), STATUS_SUCCESS);
  ASSERT_TRUE(o->Wait());
  EXPECT_EQ(o->status, STATUS_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(o->information, S);
  // The PnP manager removes it on its own.
  for (int i = 0; i < 3000 && !host_->Devices().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop above allows about 30 seconds, 3000 waits of 10 ms, before these checks decide.
  EXPECT_TRUE(host_->Devices().empty());
  EXPECT_TRUE(host_->Interfaces().empty());
  unplugged_ = true;
}

TEST_F(Stages, PoolExhaustionWhileBuildingSendsNothing) {
  // Table, then per stage: record, request, URB, partial MDL.
  const uint32_t allocations = 1 + 4 * 3;
  for (uint32_t k = 0; k < allocations; ++k) {
    SCOPED_TRACE(k);
    // Lets k allocations succeed and fails the next one: k = 0 hits the table, k = 5 the record of
    // the second stage. The 13 rounds thus reach each allocation of a three-stage request once.
    host_->FailPoolAllocations(k, 1);
    auto o = Send(IOCTL_ORVUSB_REQUEST_IMAGE, U32(0), 3 * S);
    ASSERT_TRUE(o->Wait());
    EXPECT_EQ(o->status, STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(o->information, 0u);
    // The failure is reported within the dispatch, and stages already built are freed without
    // being sent.
    EXPECT_TRUE(o->inline_completion);
    EXPECT_EQ(fn_->LiveInCount(), 0u);
    EXPECT_EQ(StageBlocks(), 0u);
  }
  // Ends the injected failures, so that the same request can now show that the earlier ones left
  // the pipe usable.
  host_->FailPoolAllocations(0, 0);
  auto o = Send(IOCTL_ORVUSB_REQUEST_IMAGE, U32(0), 3 * S);
  ASSERT_EQ(fn_->WaitForIn(3), 3u);
  for (int i = 0; i < 3; ++i) fn_->CompleteIn(S);
  ASSERT_TRUE(o->Wait());
  EXPECT_EQ(o->status, STATUS_SUCCESS);
}

TEST_F(Stages, PipeTypeDecidesWhatMayTransfer) {
  // The fixture has already started a device with default options, so it must go before one with
  // extra pipes is started.
  TearDown();
  FakeOptions options;
  options.extra_pipes = true;  // pipe 2 interrupt IN, pipe 3 isochronous IN
  Start(options);
  auto iso = Call(IOCTL_ORVUSB_READ_PIPE, U32(3), 64);
  EXPECT_EQ(iso->status, STATUS_INVALID_DEVICE_STATE);
  auto beyond = Call(IOCTL_ORVUSB_READ_PIPE, U32(4), 64);
  EXPECT_EQ(beyond->status, STATUS_INVALID_DEVICE_STATE);
  auto interrupt = Send(IOCTL_ORVUSB_READ_PIPE, U32(2), 64);
  ASSERT_EQ(fn_->WaitForIn(1), 1u);
  fn_->CompleteIn(8);
  ASSERT_TRUE(interrupt->Wait());
  // 8 of 64 bytes is a short stage, which ends an interrupt read the same way as a bulk one.
  EXPECT_EQ(interrupt->status, STATUS_BUFFER_OVERFLOW);
  EXPECT_EQ(interrupt->information, 8u);
}

TEST_F(Stages, ManyTransfersAtOnceWithVendorRequestsBetween) {
  FakeOptions options;
  TearDown();
  // The device side answers the IN stages itself, so this test never calls CompleteIn.
  options.auto_complete_in = true;
  Start(options);
  std::vector<std::shared_ptr<Outcome>> reads;
  std::thread vendor([&] {
    for (int i = 0; i < 50; ++i) {
      auto v = Call(IOCTL_ORVUSB_VENDOR_REQUEST, VendorBlock(0xA8, 0, 0, 6, 1), 6);
      EXPECT_EQ(v->status, STATUS_SUCCESS);
    }
  });
  // Each read takes three stages, S, S and 100 bytes, so 40 reads put 120 stages through the pipe
  // while the other thread sends its 50 vendor requests.
  for (int i = 0; i < 40; ++i) reads.push_back(Send(IOCTL_ORVUSB_REQUEST_IMAGE, U32(0), 2 * S + 100));
  for (auto& r : reads) {
    ASSERT_TRUE(r->Wait());
    EXPECT_EQ(r->status, STATUS_SUCCESS);
    EXPECT_EQ(r->information, 2 * S + 100);
  }
  // Joined before the count, so that no vendor request is still running when the blocks are
  // checked.
  vendor.join();
  EXPECT_EQ(StageBlocks(), 0u);
}

}  // namespace
}  // namespace orvusb_test
