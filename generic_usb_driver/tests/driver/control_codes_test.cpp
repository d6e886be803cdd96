// Every control code against input and output lengths: status, information, and that every
// code but the transfers completes inside its dispatch.
#include <thread>

#include "driver_fixture.h"

namespace orvusb_test {
namespace {

using namespace orvusb;

// One request and its expected outcome. An empty input stands for no input at all, and output is
// the length of the output buffer offered.
struct Row {
  const char* name;
  uint32_t code;
  std::vector<uint8_t> input;
  uint32_t output;
  NtStatus status;
  uint64_t information;
};

std::vector<uint8_t> Bytes(size_t n) {
  return std::vector<uint8_t>(n, 0);
}
// A four-byte little-endian pipe index. Only the low byte is filled, so it serves indexes up to
// 255.
std::vector<uint8_t> Pipe(uint32_t i) {
  return {uint8_t(i), 0, 0, 0};
}
// Builds a vendor request block: request code in byte 0, data length in bytes 6 and 7 with the low
// byte first, direction in byte 8. A length of 258 is stored as 2, 1. The block parameter sets how
// many bytes are really passed, to test truncated input.
std::vector<uint8_t> Vendor(uint8_t req, uint16_t len, uint8_t dir, size_t block = 266) {
  auto b = std::vector<uint8_t>(block, 0);
  // Filled at full size first, so the fixed offsets stay in range even for an 8-byte block; the
  // copy then cuts it down.
  auto full = std::vector<uint8_t>(266, 0);
  full[0] = req;
  full[6] = uint8_t(len);
  full[7] = uint8_t(len >> 8);
  full[8] = dir;
  std::copy(full.begin(), full.begin() + std::min<size_t>(block, 266), b.begin());
  return b;
}
// Builds a control request block. The size checks let a test ask for a short block without writing
// past its end; the rows below use 9 and 11 bytes to show that only 10 is accepted.
std::vector<uint8_t> Control(uint8_t dir, uint8_t type, uint8_t recipient, size_t size = 10) {
  std::vector<uint8_t> b(size, 0);
  if (size >= 3) {
    b[0] = dir;
    b[1] = type;
    b[2] = recipient;
  }
  if (size >= 5) b[4] = 0x55;
  return b;
}

class ControlCodes : public DriverFixture {};

// Pins both sides of the length limits. The vendor data follows a 9-byte header, so 257 bytes fill
// a 266-byte block exactly and 258 are refused, as are 10 in a block of 18. A vendor read is
// limited by the larger of the input and output lengths: 200 succeeds with only 6 bytes of output,
// while 267 exceeds both.
TEST_F(ControlCodes, StatusAndInformationByLengths) {
  // The pipe codes differ on purpose-built edges: index 2, equal to the pipe count, is
  // STATUS_INVALID_PARAMETER for a reset but STATUS_INVALID_DEVICE_STATE for an image, and an
  // abort of pipe 99 succeeds because Orvusb_AbortPipe ignores it. Transfer rows either fail
  // validation or carry no data, so they too finish inside the dispatch.
  const std::vector<Row> rows = {
      {"device descriptor", IOCTL_ORVUSB_GET_DEVICE_DESCRIPTOR, {}, 18, STATUS_SUCCESS, 18},
      {"device descriptor, larger output", IOCTL_ORVUSB_GET_DEVICE_DESCRIPTOR, {}, 64, STATUS_SUCCESS, 18},
      {"device descriptor, 17 bytes",
       IOCTL_ORVUSB_GET_DEVICE_DESCRIPTOR,
       {},
       17,
       STATUS_INVALID_PARAMETER,
       0},
      {"device descriptor, no buffer", IOCTL_ORVUSB_GET_DEVICE_DESCRIPTOR, {}, 0, STATUS_UNSUCCESSFUL, 0},
      {"config header", IOCTL_ORVUSB_GET_CONFIG_DESCRIPTOR, {}, 9, STATUS_SUCCESS, 9},
      {"config whole", IOCTL_ORVUSB_GET_CONFIG_DESCRIPTOR, {}, 32, STATUS_SUCCESS, 32},
      {"config, more than there is", IOCTL_ORVUSB_GET_CONFIG_DESCRIPTOR, {}, 100, STATUS_SUCCESS, 32},
      {"config, no buffer", IOCTL_ORVUSB_GET_CONFIG_DESCRIPTOR, {}, 0, STATUS_UNSUCCESSFUL, 0},
      {"config, input only", IOCTL_ORVUSB_GET_CONFIG_DESCRIPTOR, Bytes(4), 0, STATUS_INVALID_PARAMETER, 0},
      {"vendor IN status", IOCTL_ORVUSB_VENDOR_REQUEST, Vendor(0xA8, 6, 1), 6, STATUS_SUCCESS, 6},
      {"vendor IN beyond the system buffer", IOCTL_ORVUSB_VENDOR_REQUEST, Vendor(0xA9, 267, 1), 6,
       STATUS_INVALID_PARAMETER, 0},
      {"vendor IN into the input's length", IOCTL_ORVUSB_VENDOR_REQUEST, Vendor(0xAA, 200, 1), 6,
       STATUS_SUCCESS, 200},
      {"vendor header short", IOCTL_ORVUSB_VENDOR_REQUEST, Vendor(0xA8, 0, 0, 8), 0, STATUS_INVALID_PARAMETER,
       0},
      {"vendor OUT 257 of 266", IOCTL_ORVUSB_VENDOR_REQUEST, Vendor(0xA8, 257, 0), 0, STATUS_SUCCESS, 0},
      {"vendor OUT 258 of 266", IOCTL_ORVUSB_VENDOR_REQUEST, Vendor(0xA8, 258, 0), 0,
       STATUS_INVALID_PARAMETER, 0},
      {"vendor OUT 10 in an 18-byte block", IOCTL_ORVUSB_VENDOR_REQUEST, Vendor(0xA8, 10, 0, 18), 0,
       STATUS_INVALID_PARAMETER, 0},
      {"vendor OUT without data stage", IOCTL_ORVUSB_VENDOR_REQUEST, Vendor(0xB0, 0, 0), 0, STATUS_SUCCESS,
       0},
      {"vendor, no buffer", IOCTL_ORVUSB_VENDOR_REQUEST, {}, 0, STATUS_INVALID_PARAMETER, 0},
      {"nop", IOCTL_ORVUSB_NOP, {}, 0, STATUS_SUCCESS, 0},
      {"reset port", IOCTL_ORVUSB_RESET_PORT, {}, 0, STATUS_SUCCESS, 0},
      {"reset pipe 0", IOCTL_ORVUSB_RESET_PIPE, Pipe(0), 0, STATUS_SUCCESS, 0},
      {"reset pipe 1", IOCTL_ORVUSB_RESET_PIPE, Pipe(1), 0, STATUS_SUCCESS, 0},
      {"reset pipe = pipe count", IOCTL_ORVUSB_RESET_PIPE, Pipe(2), 0, STATUS_INVALID_PARAMETER, 0},
      {"reset pipe, 3-byte index", IOCTL_ORVUSB_RESET_PIPE, Bytes(3), 0, STATUS_INVALID_PARAMETER, 0},
      {"reset pipe, no buffer", IOCTL_ORVUSB_RESET_PIPE, {}, 0, STATUS_UNSUCCESSFUL, 0},
      {"abort pipe 0", IOCTL_ORVUSB_ABORT_PIPE, Pipe(0), 0, STATUS_SUCCESS, 0},
      {"abort pipe beyond the pipes", IOCTL_ORVUSB_ABORT_PIPE, Pipe(99), 0, STATUS_SUCCESS, 0},
      {"abort pipe, 2-byte index", IOCTL_ORVUSB_ABORT_PIPE, Bytes(2), 0, STATUS_INVALID_PARAMETER, 0},
      {"abort pipe, no buffer", IOCTL_ORVUSB_ABORT_PIPE, {}, 0, STATUS_UNSUCCESSFUL, 0},
      {"string", IOCTL_ORVUSB_GET_STRING_DESCRIPTOR, {3, 0, 0x09, 0x04}, 64, STATUS_SUCCESS, 10},
      {"string, cut to output", IOCTL_ORVUSB_GET_STRING_DESCRIPTOR, {3, 0, 0x09, 0x04}, 4, STATUS_SUCCESS, 4},
      {"string, 3-byte input",
       IOCTL_ORVUSB_GET_STRING_DESCRIPTOR,
       {3, 0, 0x09},
       64,
       STATUS_INVALID_PARAMETER,
       0},
      {"string, 5-byte input",
       IOCTL_ORVUSB_GET_STRING_DESCRIPTOR,
       {3, 0, 0x09, 0x04, 0},
       64,
       STATUS_INVALID_PARAMETER,
       0},
      {"string, no output",
       IOCTL_ORVUSB_GET_STRING_DESCRIPTOR,
       {3, 0, 0x09, 0x04},
       0,
       STATUS_INVALID_PARAMETER,
       0},
      {"string, unknown index",
       IOCTL_ORVUSB_GET_STRING_DESCRIPTOR,
       {9, 0, 0x09, 0x04},
       64,
       STATUS_UNSUCCESSFUL,
       0},
      {"frame number", IOCTL_ORVUSB_GET_FRAME_NUMBER, {}, 4, STATUS_SUCCESS, 4},
      {"frame number, 3 bytes", IOCTL_ORVUSB_GET_FRAME_NUMBER, {}, 3, STATUS_INVALID_PARAMETER, 0},
      {"frame number, no buffer", IOCTL_ORVUSB_GET_FRAME_NUMBER, {}, 0, STATUS_INVALID_PARAMETER, 0},
      {"control vendor device IN", IOCTL_ORVUSB_CONTROL_REQUEST, Control(1, 2, 0), 8, STATUS_SUCCESS, 8},
      {"control class interface OUT", IOCTL_ORVUSB_CONTROL_REQUEST, Control(0, 1, 1), 0, STATUS_SUCCESS, 0},
      {"control, 9-byte block", IOCTL_ORVUSB_CONTROL_REQUEST, Control(1, 2, 0, 9), 8,
       STATUS_INVALID_PARAMETER, 0},
      {"control, 11-byte block", IOCTL_ORVUSB_CONTROL_REQUEST, Control(1, 2, 0, 11), 8,
       STATUS_INVALID_PARAMETER, 0},
      {"control, type 3", IOCTL_ORVUSB_CONTROL_REQUEST, Control(1, 3, 0), 8, STATUS_INVALID_PARAMETER, 0},
      {"control, recipient 4", IOCTL_ORVUSB_CONTROL_REQUEST, Control(1, 2, 4), 8, STATUS_INVALID_PARAMETER,
       0},
      {"status word", IOCTL_ORVUSB_GET_STATUS_WORD, {}, 4, STATUS_SUCCESS, 4},
      {"status word, 3 bytes", IOCTL_ORVUSB_GET_STATUS_WORD, {}, 3, STATUS_BUFFER_TOO_SMALL, 0},
      {"ram download", IOCTL_ORVUSB_RAM_DOWNLOAD, {0x00, 0x10}, 130, STATUS_SUCCESS, 0},
      {"ram download, 1-byte address", IOCTL_ORVUSB_RAM_DOWNLOAD, {0x00}, 130, STATUS_INVALID_PARAMETER, 0},
      {"ram download, 3-byte address",
       IOCTL_ORVUSB_RAM_DOWNLOAD,
       {0x00, 0x10, 0x00},
       130,
       STATUS_INVALID_PARAMETER,
       0},
      {"ram download, no data", IOCTL_ORVUSB_RAM_DOWNLOAD, {0x00, 0x10}, 0, STATUS_INVALID_PARAMETER, 0},
      {"code outside the table", 0x222099, {}, 0, STATUS_INVALID_PARAMETER, 0},
      {"image, no input", IOCTL_ORVUSB_REQUEST_IMAGE, {}, 64, STATUS_INVALID_DEVICE_STATE, 0},
      {"image, 3-byte index", IOCTL_ORVUSB_REQUEST_IMAGE, Bytes(3), 64, STATUS_INVALID_PARAMETER, 0},
      {"image, index = pipe count", IOCTL_ORVUSB_REQUEST_IMAGE, Pipe(2), 64, STATUS_INVALID_DEVICE_STATE, 0},
      {"image, no output", IOCTL_ORVUSB_REQUEST_IMAGE, Pipe(0), 0, STATUS_SUCCESS, 0},
      {"read pipe, no output", IOCTL_ORVUSB_READ_PIPE, Pipe(0), 0, STATUS_SUCCESS, 0},
      {"read pipe in-direct, no output", IOCTL_ORVUSB_READ_PIPE_IN_DIRECT, Pipe(0), 0, STATUS_SUCCESS, 0},
      {"send, no data", IOCTL_ORVUSB_SEND_BUFFER, Pipe(1), 0, STATUS_SUCCESS, 0},
      {"read pipe, 3-byte index", IOCTL_ORVUSB_READ_PIPE, Bytes(3), 64, STATUS_INVALID_PARAMETER, 0},
      {"read pipe in-direct, 3-byte index", IOCTL_ORVUSB_READ_PIPE_IN_DIRECT, Bytes(3), 64,
       STATUS_INVALID_PARAMETER, 0},
      {"send, 3-byte index", IOCTL_ORVUSB_SEND_BUFFER, Bytes(3), 16, STATUS_INVALID_PARAMETER, 0},
  };
  // All rows run in order against one device, so those after the port reset also show that it
  // still works.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The device's counters run on from row to row, so a refusal is judged against their values
    // just before the request.
    const size_t controls = fn_->controls().size();
    const uint64_t sent = fn_->out_bytes();
    auto o = Send(row.code, row.input, row.output);
    ASSERT_TRUE(o->Wait());
    if (row.status == STATUS_INVALID_PARAMETER) {
      // A refusal reaches nothing of the device.
      EXPECT_EQ(fn_->controls().size(), controls);
      EXPECT_EQ(fn_->out_bytes(), sent);
      EXPECT_EQ(fn_->LiveInCount(), 0u);
    }
    EXPECT_EQ(o->status, row.status) << std::hex << o->status;
    EXPECT_EQ(o->information, row.information);
    // The transport sends these synchronously: all of them finish inside the dispatch.
    EXPECT_TRUE(o->inline_completion);
    // A request left pending would return STATUS_PENDING here, whatever its final status.
    EXPECT_EQ(o->returned, row.status);
  }
}

// Reads the configuration as a host does: first the 9-byte header, then the total length found in
// it.
TEST_F(ControlCodes, DescriptorsComeBackWhole) {
  auto dd = Call(IOCTL_ORVUSB_GET_DEVICE_DESCRIPTOR, {}, 18);
  ASSERT_EQ(dd->status, STATUS_SUCCESS);
  EXPECT_EQ(dd->output, DeviceDescriptor());
  auto head = Call(IOCTL_ORVUSB_GET_CONFIG_DESCRIPTOR, {}, 9);
  // Asserted, not just expected, because the next line indexes the output.
  ASSERT_EQ(head->information, 9u);
  // The total length is in bytes 2 and 3, low byte first: 0x20, 0x00 gives 32.
  const uint16_t total = uint16_t(head->output[2] | head->output[3] << 8);
  auto whole = Call(IOCTL_ORVUSB_GET_CONFIG_DESCRIPTOR, {}, total);
  ASSERT_EQ(whole->information, total);
  EXPECT_EQ(whole->output, fn_->Descriptors().configuration);
}

// Covers both the header read and the whole read of the configuration, so a stall has to be
// reported for either size.
TEST_F(ControlCodes, DescriptorReadThatFailsReportsTheFailure) {
  struct Case {
    uint32_t code;
    uint32_t output;
  };
  for (const Case& c :
       {Case{IOCTL_ORVUSB_GET_DEVICE_DESCRIPTOR, 18}, Case{IOCTL_ORVUSB_GET_CONFIG_DESCRIPTOR, 9},
        Case{IOCTL_ORVUSB_GET_CONFIG_DESCRIPTOR, 32}}) {
    SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.output));
    // The stall hits the control endpoint and is used up by one request: the second call succeeds
    // with nothing cleared in between.
    usb::Fault stall;
    stall.kind = usb::Fault::Kind::kStall;
    stall.endpoint = 0;
    ASSERT_EQ(host_->InjectFault(device_, stall), STATUS_SUCCESS);
    auto o = Call(c.code, {}, c.output);
    EXPECT_EQ(o->status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(o->information, 0u);
    EXPECT_TRUE(o->inline_completion);
    auto again = Call(c.code, {}, c.output);
    EXPECT_EQ(again->status, STATUS_SUCCESS);
    // The output sizes in the cases match what the device returns for them, so a full read reports
    // exactly c.output bytes.
    EXPECT_EQ(again->information, c.output);
  }
}

// Plays the whole exchange: send the command with its data, read the 6-byte status for the
// answer's length, then fetch that many bytes with the second request code.
TEST_F(ControlCodes, VendorRoundTripSendsTheCommandAndReadsTheAnswer) {
  fn_->SetAnswer("SN42-0001");
  auto out = Call(IOCTL_ORVUSB_VENDOR_REQUEST, VendorBlock(0xA8, 0, 0, 2, 0, "sn"), 0);
  ASSERT_EQ(out->status, STATUS_SUCCESS);
  EXPECT_EQ(out->information, 0u);
  auto status = Call(IOCTL_ORVUSB_VENDOR_REQUEST, VendorBlock(0xA8, 0, 0, 6, 1), 6);
  ASSERT_EQ(status->status, STATUS_SUCCESS);
  ASSERT_EQ(status->information, 6u);
  EXPECT_EQ(status->output[0] | status->output[1] << 8, 0);  // not busy
  // Bytes 2 and 3 of the status hold the answer's length, low byte first; "SN42-0001" has 9
  // characters.
  const uint16_t len = uint16_t(status->output[2] | status->output[3] << 8);
  ASSERT_EQ(len, 9);
  auto answer = Call(IOCTL_ORVUSB_VENDOR_REQUEST, VendorBlock(0xA9, 0, 0, len, 1), len);
  ASSERT_EQ(answer->information, len);
  EXPECT_EQ(std::string(answer->output.begin(), answer->output.end()), "SN42-0001");

  // Index 0 is the command itself, so the device must have recorded no control request before this
  // test's first call.
  auto controls = fn_->controls();
  ASSERT_GE(controls.size(), 3u);
  EXPECT_EQ(controls[0].setup.request, 0xA8);
  EXPECT_EQ(controls[0].setup.request_type, 0x40);  // vendor, device, host to device
  EXPECT_EQ(std::string(controls[0].out.begin(), controls[0].out.end()), "sn");
  // The same vendor and device bits as 0x40, plus the direction bit 0x80 for device to host.
  EXPECT_EQ(controls[1].setup.request_type, 0xC0);
}

// 200 bytes are asked for and 3 arrive, yet the status is plain success. A short stage of a pipe
// transfer reports STATUS_BUFFER_OVERFLOW instead.
TEST_F(ControlCodes, ShortVendorAnswerGivesTheBytesReceived) {
  fn_->SetAnswer("abc");
  auto answer = Call(IOCTL_ORVUSB_VENDOR_REQUEST, VendorBlock(0xA9, 0, 0, 200, 1), 200);
  EXPECT_EQ(answer->status, STATUS_SUCCESS);
  EXPECT_EQ(answer->information, 3u);
}

// The address bytes 0x00, 0x10 mean 0x1000, and each request moves it on by 64. So 130 bytes go
// out as 64, 64 and 2, while 128 end after two requests, with no empty third one.
TEST_F(ControlCodes, RamDownloadSendsSixtyFourByteRequests) {
  for (uint32_t n : {130u, 128u}) {
    SCOPED_TRACE(n);
    // Requests of the first length stay in the device's record, so the second pass must start
    // reading after them.
    size_t before = fn_->controls().size();
    auto o = Call(IOCTL_ORVUSB_RAM_DOWNLOAD, {0x00, 0x10}, n);
    ASSERT_EQ(o->status, STATUS_SUCCESS);
    auto controls = fn_->controls();
    // Pairs of target address, taken from the setup value, and number of data bytes.
    std::vector<std::pair<uint16_t, size_t>> sent;
    for (size_t i = before; i < controls.size(); ++i) {
      EXPECT_EQ(controls[i].setup.request, VENDOR_REQ_RAM_LOAD);
      sent.push_back({controls[i].setup.value, controls[i].out.size()});
    }
    if (n == 130)
      EXPECT_EQ(sent, (std::vector<std::pair<uint16_t, size_t>>{{0x1000, 64}, {0x1040, 64}, {0x1080, 2}}));
    else
      EXPECT_EQ(sent, (std::vector<std::pair<uint16_t, size_t>>{{0x1000, 64}, {0x1040, 64}}));
  }
}

// The handle is opened for reading only. Codes that change the device are refused with
// STATUS_ACCESS_DENIED, while a descriptor read through the same handle still succeeds.
TEST_F(ControlCodes, WritingCodesNeedWriteAccess) {
  HandleId reader = 0;
  ASSERT_EQ(host_->Open(path_, kAccessRead, &reader), STATUS_SUCCESS);
  struct Case {
    uint32_t code;
    std::vector<uint8_t> in;
    uint32_t out;
  };
  for (const Case& c : std::vector<Case>{{IOCTL_ORVUSB_RAM_DOWNLOAD, {0, 0}, 4},
                                         {IOCTL_ORVUSB_CONTROL_REQUEST, Control(0, 2, 0), 0},
                                         {IOCTL_ORVUSB_RESET_PORT, {}, 0},
                                         {IOCTL_ORVUSB_SEND_BUFFER, {1, 0, 0, 0}, 16}}) {
    SCOPED_TRACE(c.code);
    auto o = Send(c.code, c.in, c.out, reader);
    ASSERT_TRUE(o->Wait());
    EXPECT_EQ(o->status, STATUS_ACCESS_DENIED);
  }
  auto dd = Send(IOCTL_ORVUSB_GET_DEVICE_DESCRIPTOR, {}, 18, reader);
  ASSERT_TRUE(dd->Wait());
  EXPECT_EQ(dd->status, STATUS_SUCCESS);
  // Shows that the refused port reset did not reach the device, whatever status it returned.
  EXPECT_EQ(fn_->port_resets(), 0);
  EXPECT_EQ(host_->Close(reader), STATUS_SUCCESS);
}

// The fixture is torn down and started again because this test needs a clock it moves by hand; it
// then runs out the limit without waiting for it in real time.
TEST_F(ControlCodes, UrbTheDeviceNeverAnswersTimesOut) {
  TearDown();
  Start(FakeOptions{}, /*manual_clock=*/true);
  usb::Fault mute;
  mute.kind = usb::Fault::Kind::kNoAnswer;
  mute.endpoint = 0;
  ASSERT_EQ(host_->InjectFault(device_, mute), STATUS_SUCCESS);
  std::shared_ptr<Outcome> o;
  // Call blocks until the request ends, so it gets its own thread while another one moves the
  // clock.
  std::thread caller([&] { o = Call(IOCTL_ORVUSB_VENDOR_REQUEST, VendorBlock(0xA8, 0, 0, 6, 1), 6); });
  // The request waits on the kernel clock; move it on until the 5 s limit has passed for it.
  std::atomic<bool> finished{false};
  // Advances repeatedly, not once, because the request may start waiting only after some of the
  // steps have passed.
  std::thread clock([&] {
    while (!finished) {
      host_->AdvanceClock(1000);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  // Joining the caller first keeps the clock moving until the request has ended, and makes its
  // result ready to read here.
  caller.join();
  finished = true;
  clock.join();
  EXPECT_EQ(o->status, STATUS_IO_TIMEOUT);
  EXPECT_EQ(o->information, 0u);
  // The device answers again after the timeout. The clock thread has stopped by now, so this
  // request must complete without the clock moving.
  auto next = Call(IOCTL_ORVUSB_VENDOR_REQUEST, VendorBlock(0xA8, 0, 0, 6, 1), 6);
  EXPECT_EQ(next->status, STATUS_SUCCESS);
}

}  // namespace
}  // namespace orvusb_test

namespace orvusb_test {
namespace {

// The path joins the hardware ID, the serial number and the interface class GUID with # signs,
// with the hex digits in lower case.
TEST_F(ControlCodes, InterfacePathHasTheWindowsShape) {
  EXPECT_EQ(path_, "\\\\?\\usb#vid_7a2e&pid_0103#SN42#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
  // Paths are compared without regard to case.
  HandleId upper = 0;
  EXPECT_EQ(host_->Open("\\\\?\\USB#VID_7A2E&PID_0103#sn42#{A5DCBF10-6530-11D2-901F-00C04FB951ED}",
                        kAccessRead, &upper),
            STATUS_SUCCESS);
  EXPECT_EQ(host_->Close(upper), STATUS_SUCCESS);
  HandleId none = 0;
  // Only the serial part differs from the real path, so the failed open shows that it takes part
  // in the comparison.
  EXPECT_EQ(host_->Open("\\\\?\\usb#vid_7a2e&pid_0103#other#{a5dcbf10-6530-11d2-901f-00c04fb951ed}",
                        kAccessRead, &none),
            STATUS_OBJECT_NAME_NOT_FOUND);
}

}  // namespace
}  // namespace orvusb_test
