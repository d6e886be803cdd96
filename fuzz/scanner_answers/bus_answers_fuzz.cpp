// A scanner on either bus whose every reply comes from the input, behind the real drivers of an
// in-process devhost: the transports' status and answer reads, the register block and the image
// geometry answer must take whatever the scanner sends.
//
// Input: one byte choosing the bus (bit 0: IEEE 1394; bit 1: on USB, the configuration descriptor
// comes first, [length][bytes]; bit 2: on IEEE 1394, a busy status is honoured), then the replies. On USB
// each IN request takes [flags][length, 2 bytes LE][bytes], flags bit 0 stalling it; on IEEE 1394 each read
// takes [flags] and as many bytes as it asks for, flags bit 0 failing it with an address error. Once the
// input is used up every request fails, so every exchange ends. One busy status per run at most is honoured,
// so that no run waits out the transports' status time-outs.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devhost/host.h"
#include "devhost/ieee1394_function.h"
#include "devhost/usb_function.h"
#include "devhost_daemon/server.h"
#include "device_io/Device_IEEE1394.h"
#include "device_io/Device_Usb.h"
#include "device_io/OV1394.h"
#include "device_io/ScannerInterfaceClasses.h"
#include "orva_test/env.h"

namespace {

constexpr uint8_t kStatusRequest = 0xA8;

class InputBytes {
 public:
  InputBytes(const uint8_t* data, size_t size, int busyReplies)
      : data_(data, data + size), busyReplies_(busyReplies) {}
  bool Empty() const { return at_ >= data_.size(); }
  uint8_t Byte() { return Empty() ? 0 : data_[at_++]; }
  // Up to n bytes, fewer at the end of the input.
  std::vector<uint8_t> Take(size_t n) {
    n = std::min(n, data_.size() - at_);
    std::vector<uint8_t> out(data_.begin() + at_, data_.begin() + at_ + n);
    at_ += n;
    return out;
  }
  // Whether one more busy status may pass.
  bool MayBeBusy() { return busy_++ < busyReplies_; }

 private:
  std::vector<uint8_t> data_;
  size_t at_ = 0;
  int busyReplies_;
  int busy_ = 0;
};

class InputUsbScanner : public devhost::usb::UsbFunction {
 public:
  // ownConfiguration: the configuration descriptor is the input's first reply, not the usual one.
  InputUsbScanner(InputBytes* input, bool ownConfiguration) : input_(input) {
    configuration_ = {9, 2, 32, 0, 1,    1, 0, 0x80, 50, 9, 4, 0,    0, 2, 0xFF, 0,
                      0, 0, 7,  5, 0x81, 2, 0, 2,    0,  7, 5, 0x02, 2, 0, 2,    0};
    if (ownConfiguration) configuration_ = input_->Take(input_->Byte());
  }
  devhost::usb::UsbDescriptors Descriptors() const override {
    devhost::usb::UsbDescriptors d;
    d.device = {18, 1, 0x00, 0x02, 0xFF, 0, 0, 64, 0x2E, 0x7A, 0x03, 0x01, 0x00, 0x01, 0, 0, 0, 1};
    d.configuration = configuration_;
    return d;
  }
  std::string SerialNumber() const override { return "FUZZ1"; }
  void Submit(const std::shared_ptr<devhost::usb::UsbTransfer>& t) override {
    using devhost::usb::UsbdStatus;
    std::lock_guard<std::mutex> lock(mutex_);
    if (t->type() != devhost::usb::TransferType::kControl || input_->Empty()) {
      t->Fail(UsbdStatus::kStallPid);
      return;
    }
    if (!t->setup().In()) {
      t->CompleteOut(UsbdStatus::kSuccess, nullptr);
      return;
    }
    const uint8_t flags = input_->Byte();
    const size_t length = input_->Byte() | input_->Byte() << 8;
    std::vector<uint8_t> reply = input_->Take(length);
    if (flags & 1) {
      t->Fail(UsbdStatus::kStallPid);
      return;
    }
    const bool busy = reply.size() >= 2 && (reply[0] || reply[1]);
    if (t->setup().request == kStatusRequest && busy && !input_->MayBeBusy()) reply[0] = reply[1] = 0;
    t->CompleteIn(UsbdStatus::kSuccess, reply.data(), static_cast<uint32_t>(reply.size()));
  }

 private:
  std::mutex mutex_;
  InputBytes* input_;
  std::vector<uint8_t> configuration_;
};

class InputIeee1394Scanner : public devhost::ieee1394::Ieee1394Function {
 public:
  explicit InputIeee1394Scanner(InputBytes* input) : input_(input) {}
  std::string UnitName() const override { return "ORVAR7B"; }
  std::string SerialNumber() const override { return "FUZZ2"; }
  devhost::ieee1394::Response Read(uint32_t offset, uint8_t* data, uint32_t length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (input_->Empty() || (input_->Byte() & 1)) return devhost::ieee1394::Response::kAddressError;
    std::vector<uint8_t> reply = input_->Take(length);
    reply.resize(length, 0);
    // The status quadlet travels most significant byte first; its last byte is the busy count.
    if (offset == device_io::kOV1394CommandStatus && length == 4 && reply[3] && !input_->MayBeBusy())
      reply[3] = 0;
    std::memcpy(data, reply.data(), length);
    return devhost::ieee1394::Response::kComplete;
  }
  devhost::ieee1394::Response Write(uint32_t, const uint8_t*, uint32_t) override {
    return devhost::ieee1394::Response::kComplete;
  }
  void SetTransmitter(devhost::ieee1394::IsochTransmitter*) override {}

 private:
  std::mutex mutex_;
  InputBytes* input_;
};

devhost_daemon::Server& server() {
  // One devhost for the whole run, in a folder of its own.
  static devhost_daemon::Server* s = [] {
    orva_test::TestDir();
    auto* made = new devhost_daemon::Server;
    made->Start();
    return made;
  }();
  return *s;
}

std::string interfacePath(devhost::DeviceId device) {
  for (const auto& i : server().host().Interfaces())
    if (i.device == device) return i.path;
  return "";
}

// What the core asks of any transport at open and before a capture.
void exchange(device_io::Device& transport) {
  if (transport.Init() != 0) return;
  for (int32_t format = device_io::ANSWER_NONE; format <= device_io::ANSWER_BINARY; ++format) {
    uint8_t status = 0;
    uint8_t answer[device_io::kBinaryAnswerSize] = {};
    transport.ExecuteCmd("v", &status, format, answer, format == device_io::ANSWER_TEXT ? 33 : 0);
  }
  char text[1024] = {};
  transport.ExecuteCmd("sn", nullptr, device_io::ANSWER_TEXT, text);
  uint8_t block[256] = {};
  transport.ReadBlock(0x10, block, 0x30);
  transport.ReadBlock(0, block, sizeof block);
  transport.Config(0, device_io::CONFIG_QUERY_GEOMETRY, 1);
  device_io::ImageInfo info;
  transport.GetImageInfo(&info, 0);
  transport.Exit();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The IEEE 1394 layer pauses 50 ms after a busy status, so there only runs that ask for it get one.
  const bool firewire = data[0] & 1;
  InputBytes input(data + 1, size - 1, !firewire || (data[0] & 4) ? 1 : 0);
  devhost::DeviceId device = 0;
  devhost::NtStatus plugged =
      firewire ? server().host().PlugIeee1394(std::make_shared<InputIeee1394Scanner>(&input), &device)
               : server().host().Plug(std::make_shared<InputUsbScanner>(&input, data[0] & 2), &device);
  if (plugged != devhost::STATUS_SUCCESS) return 0;
  const std::string path = interfacePath(device);
  if (firewire) {
    device_io::Device_IEEE1394 transport(path);
    exchange(transport);
  } else {
    device_io::Device_Usb transport(path);
    exchange(transport);
  }
  server().host().Unplug(device, true);
  // Every client thread of this run joined before the next one, or before a leak check reads the
  // heap: the check is not reliable while other threads allocate and free.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (server().Clients() != 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "devhost kept a client of this run past 10 s\n");
      std::abort();
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return 0;
}
