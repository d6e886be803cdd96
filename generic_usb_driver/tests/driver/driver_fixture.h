/*
 * Start builds a fresh host, plugs a fake function into it and opens the single interface that
 * appears, so a test body begins with a usable handle. Requests go through Send, which ties each
 * one to a shared Outcome that the completion callback fills, possibly on another thread, while
 * the test waits on it. TearDown closes, unplugs and then checks that the driver gave back its
 * pool blocks. A test that unplugs the device itself must set unplugged_, or TearDown would unplug
 * it again.
 */
#pragma once
// A host with Orvusb loaded and one fake scanner plugged and opened.
#include <chrono>
#include <thread>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "devhost/host.h"
#include "fake_function.h"
#include "generic_usb_driver/orvusb.h"
#include "generic_usb_driver/orvusb_ioctl.h"

namespace orvusb_test {

using namespace devhost;

// Result of one I/O-control request, with a completion the test can wait for.
struct Outcome {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  NtStatus status = 0;
  uint64_t information = 0;
  NtStatus returned = 0;
  bool inline_completion = false;
  std::atomic<bool> returned_from_call{false};
  std::vector<uint8_t> output;

  void Complete(NtStatus s, uint64_t info) {
    std::lock_guard<std::mutex> lock(mutex);
    status = s;
    information = info;
    // Set under the same lock as the two values above, so a waiter that sees done also sees the
    // final status and information.
    done = true;
    cv.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate covers a completion that came before the wait; after 60 seconds the result is
    // false instead of a hung test.
    return cv.wait_for(lock, std::chrono::seconds(60), [&] { return done; });
  }
  bool IsDone() {
    std::lock_guard<std::mutex> lock(mutex);
    return done;
  }
};

class DriverFixture : public ::testing::Test {
 protected:
  void SetUp() override { Start(FakeOptions{}); }

  // A test that needs other options or a manual clock calls TearDown first and then Start again.
  void Start(FakeOptions options, bool manual_clock = false) {
    HostOptions ho;
    ho.manual_clock = manual_clock;
    ho.usb_driver = orvusb::DriverEntry;
    host_ = Host::Create(ho);
    fn_ = std::make_shared<FakeFunction>(std::move(options));
    ASSERT_EQ(host_->Plug(fn_, &device_), STATUS_SUCCESS);
    auto itfs = host_->Interfaces(kUsbDeviceInterfaceClass);
    ASSERT_EQ(itfs.size(), 1u);
    path_ = itfs[0].path;
    ASSERT_EQ(host_->Open(path_, kAccessRead | kAccessWrite, &handle_), STATUS_SUCCESS);
  }

  void TearDown() override {
    // The host is already gone when a test has called TearDown itself and no Start followed.
    if (!host_) return;
    if (handle_) host_->Close(handle_);
    handle_ = 0;
    if (device_ && !unplugged_) host_->Unplug(device_, false);
    // Work items of the driver (power-down, wait-wake) may still be giving back their blocks on
    // their own threads.
    PoolStats pool = host_->Pool();
    // Polls every 10 ms for at most about ten seconds, so a real leak still reaches the check
    // below.
    for (int waited = 0; pool.outstanding != 0 && waited < 10000; waited += 10) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      pool = host_->Pool();
    }
    EXPECT_EQ(pool.outstanding, 0u) << "pool blocks left";
    EXPECT_EQ(pool.double_frees, 0u);
    host_.reset();
  }

  // Sends a request with an input of exactly in.size() bytes and an output of out_len bytes.
  std::shared_ptr<Outcome> Send(uint32_t code, const std::vector<uint8_t>& in, uint32_t out_len,
                                HandleId handle = 0, RequestId* request = nullptr) {
    // The callback keeps its own reference, so the output buffer outlives a caller that drops the
    // result early.
    auto o = std::make_shared<Outcome>();
    // The fill pattern lets a test tell bytes the driver wrote from bytes it left alone.
    o->output.assign(out_len, 0xCC);
    // Exact-size heap copies so the sanitizer sees any access beyond them.
    std::unique_ptr<uint8_t[]> input(in.empty() ? nullptr : new uint8_t[in.size()]);
    if (!in.empty()) std::memcpy(input.get(), in.data(), in.size());
    o->returned = host_->DeviceIoControl(
        handle ? handle : handle_, code, input.get(), uint32_t(in.size()),
        out_len ? o->output.data() : nullptr, out_len,
        [o](NtStatus s, uint64_t info) {
          // Marks a completion that arrives before DeviceIoControl has returned.
          if (!o->returned_from_call.load()) {
            std::lock_guard<std::mutex> lock(o->mutex);
            o->inline_completion = true;
          }
          o->Complete(s, info);
        },
        request);
    o->returned_from_call = true;
    return o;
  }
  // Synchronous form.
  std::shared_ptr<Outcome> Call(uint32_t code, const std::vector<uint8_t>& in, uint32_t out_len) {
    auto o = Send(code, in, out_len);
    EXPECT_TRUE(o->Wait());
    return o;
  }

  // Low byte first: 0x01020304 becomes 04 03 02 01.
  static std::vector<uint8_t> U32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  }
  static std::vector<uint8_t> VendorBlock(uint8_t request, uint16_t value, uint16_t index, uint16_t length,
                                          uint8_t direction, const std::string& data = {}) {
    // Nine header bytes, of which byte 1 stays zero, then room for 257 data bytes; data must not
    // be longer, since the copy below has no bound.
    std::vector<uint8_t> b(266, 0);
    b[0] = request;
    b[2] = uint8_t(value);
    b[3] = uint8_t(value >> 8);
    b[4] = uint8_t(index);
    b[5] = uint8_t(index >> 8);
    b[6] = uint8_t(length);
    b[7] = uint8_t(length >> 8);
    b[8] = direction;
    std::memcpy(b.data() + 9, data.data(), data.size());
    return b;
  }

  std::unique_ptr<Host> host_;
  std::shared_ptr<FakeFunction> fn_;
  DeviceId device_ = 0;
  HandleId handle_ = 0;
  std::string path_;
  bool unplugged_ = false;
};

}  // namespace orvusb_test
