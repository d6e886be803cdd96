/*
 * Plays the device end of the bus. Submit answers control transfers on the spot, takes and counts
 * OUT data at once, and queues IN transfers until CompleteIn fills them, unless the options ask
 * for immediate filling. When the host ends a transfer, OnHostFinish fails it straight away, hands
 * it to a test hook or parks it until ReleaseHeld. One mutex guards the queues, records and
 * counters, and transfers are completed with it released, because a completion can lead back into
 * this class.
 */
#pragma once
// A small USB function for the driver tests: the scanner's interface (bulk IN 0x81, bulk OUT 0x02),
// vendor requests that record what they get, and IN transfers the test completes by hand.
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "devhost/usb_function.h"

namespace orvusb_test {

using devhost::usb::SetupPacket;
using devhost::usb::TransferType;
using devhost::usb::UsbDescriptors;
using devhost::usb::UsbdStatus;
using devhost::usb::UsbTransfer;

struct FakeOptions {
  bool remote_wakeup = false;
  // Extra endpoints after the two bulk ones: interrupt IN 0x83, isochronous IN 0x84.
  bool extra_pipes = false;
  // When set, the configuration is built by the test.
  std::vector<uint8_t> configuration;
  bool auto_complete_in = false;  // IN transfers are filled and completed as they arrive
};

inline std::vector<uint8_t> DeviceDescriptor(uint16_t vid = 0x7A2E, uint16_t pid = 0x0103) {
  // Two-byte fields go low byte first, so vendor 0x7A2E is stored as 2E 7A. The 3 near the end is
  // the index of the serial number string, which the constructor supplies.
  return {18,
          1,
          0x00,
          0x02,
          0xFF,
          0,
          0,
          64,
          uint8_t(vid),
          uint8_t(vid >> 8),
          uint8_t(pid),
          uint8_t(pid >> 8),
          0x00,
          0x01,
          1,
          2,
          3,
          1};
}

// Configuration with the given interfaces; each interface lists endpoint (address, attributes).
inline std::vector<uint8_t> Configuration(
    const std::vector<std::pair<uint8_t, std::vector<std::pair<uint8_t, uint8_t>>>>& itfs, uint8_t attributes,
    int announced = -1) {
  // A negative announced means the true interface count; another value lets a test announce, say,
  // two interfaces while only one follows. The total length in bytes 2 and 3 is filled in at the
  // end.
  std::vector<uint8_t> c = {9, 2, 0,          0, uint8_t(announced < 0 ? itfs.size() : announced),
                            1, 0, attributes, 50};
  for (auto& [number, eps] : itfs) {
    std::vector<uint8_t> i = {9, 4, number, 0, uint8_t(eps.size()), 0xFF, 0, 0, 0};
    c.insert(c.end(), i.begin(), i.end());
    for (auto& [addr, attr] : eps) {
      // The low two attribute bits give the transfer type. Bulk (2) gets 512-byte packets and
      // interval 0, the others 64 bytes and interval 1.
      uint16_t mps = (attr & 3) == 2 ? 512 : 64;
      std::vector<uint8_t> e = {
          7, 5, addr, attr, uint8_t(mps), uint8_t(mps >> 8), uint8_t((attr & 3) == 2 ? 0 : 1)};
      c.insert(c.end(), e.begin(), e.end());
    }
  }
  // Known only now that every descriptor is appended: one interface with two endpoints gives 9 + 9
  // + 7 + 7 = 32, stored as 20 00.
  c[2] = uint8_t(c.size());
  c[3] = uint8_t(c.size() >> 8);
  return c;
}

class FakeFunction : public devhost::usb::UsbFunction {
 public:
  struct ControlRecord {
    SetupPacket setup;
    std::vector<uint8_t> out;
  };

  explicit FakeFunction(FakeOptions options = {}) : options_(std::move(options)) {
    desc_.device = DeviceDescriptor();
    if (!options_.configuration.empty()) {
      desc_.configuration = options_.configuration;
    } else {
      std::vector<std::pair<uint8_t, uint8_t>> eps = {{0x81, 2}, {0x02, 2}};
      if (options_.extra_pipes) {
        eps.push_back({0x83, 3});
        eps.push_back({0x84, 1});
      }
      // 0xA0 is 0x80 plus the remote wake-up bit, 0x20.
      desc_.configuration = Configuration({{0, eps}}, options_.remote_wakeup ? 0xA0 : 0x80);
    }
    // Keys are string index and language. Index 0 lists the supported languages, here just 0x0409.
    desc_.strings[{0, 0}] = {4, 3, 0x09, 0x04};
    // Two header bytes and four UTF-16 characters make 10; the text has to match SerialNumber().
    desc_.strings[{3, 0x409}] = {10, 3, 'S', 0, 'N', 0, '4', 0, '2', 0};
    std::memset(block_, 0, sizeof block_);
    // Each byte equals its own offset, so a 0xAA reply shows where it was read from.
    for (int i = 0; i < 256; ++i) block_[i] = uint8_t(i);
  }

  ~FakeFunction() override {
    // Runs on whichever thread drops the last reference, which lets a test check that thread.
    if (on_destroyed) on_destroyed();
  }

  // Run, when set, in place of finishing a transfer the host ends.
  std::function<void(const std::shared_ptr<UsbTransfer>&, UsbdStatus)> on_host_finish;
  std::function<void()> on_destroyed;

  UsbDescriptors Descriptors() const override { return desc_; }
  std::string SerialNumber() const override { return "SN42"; }

  void Submit(const std::shared_ptr<UsbTransfer>& t) override {
    if (t->type() == TransferType::kControl) {
      Control(t);
      return;
    }
    if (t->is_in()) {
      // Transfers filled here never enter the queue and are not counted in in_submitted_.
      if (options_.auto_complete_in) {
        FillIn(t, t->length());
        return;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      ++in_submitted_;
      in_.push_back(t);
      cv_.notify_all();
      return;
    }
    std::vector<uint8_t> taken;
    // The transfer completes before the counters move, so its request may be back slightly before
    // out_bytes() shows the data.
    t->CompleteOut(UsbdStatus::kSuccess, &taken);
    std::lock_guard<std::mutex> lock(mutex_);
    out_bytes_ += taken.size();
    ++out_transfers_;
  }

  void SetConfiguration(uint8_t value) override {
    std::lock_guard<std::mutex> lock(mutex_);
    configuration_ = value;
    ++set_configuration_calls_;
  }
  UsbdStatus ResetEndpoint(uint8_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++resets_;
    return UsbdStatus::kSuccess;
  }
  void OnHostFinish(const std::shared_ptr<UsbTransfer>& t, UsbdStatus status) override {
    if (on_host_finish) {
      on_host_finish(t, status);
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (hold_host_finishes_) {
        held_.push_back({t, status});
        cv_.notify_all();
        return;
      }
    }
    t->Fail(status);
  }
  void OnEndpointAborted(uint8_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++aborts_;
  }
  void OnPortReset() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++port_resets_;
  }
  void OnSuspend(bool suspended) override {
    std::lock_guard<std::mutex> lock(mutex_);
    suspended_ = suspended;
  }

  // Waits until n IN transfers are queued (generous time-out); returns how many are.
  size_t WaitForIn(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Only unfinished transfers count, so ones the host has ended drop out. On time-out the caller
    // gets the smaller number and can compare it.
    cv_.wait_for(lock, std::chrono::seconds(30), [&] { return LiveIn() >= n; });
    return LiveIn();
  }
  // Completes the oldest live IN transfer with `bytes` bytes (capped at its length) and status.
  bool CompleteIn(uint32_t bytes, UsbdStatus status = UsbdStatus::kSuccess) {
    // False means that no live transfer was queued or that the transfer did not accept the
    // completion.
    std::shared_ptr<UsbTransfer> t = PopIn();
    if (!t) return false;
    return FillIn(t, bytes, status);
  }
  // While set, transfers the host ends are kept unfinished until ReleaseHeld (a device slow to
  // let go of them).
  void HoldHostFinishes(bool hold) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Switching this off does not finish transfers already held; only ReleaseHeld does.
    hold_host_finishes_ = hold;
  }
  size_t WaitForHeld(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(30), [&] { return held_.size() >= n; });
    return held_.size();
  }
  // Finishes the held transfers with the status the host gave them; returns how many.
  size_t ReleaseHeld() {
    std::vector<std::pair<std::shared_ptr<UsbTransfer>, UsbdStatus>> held;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Taking the whole list and ending the hold under one lock means that a transfer the host
      // ends later is failed at once instead of being left in the list.
      held.swap(held_);
      hold_host_finishes_ = false;
    }
    for (auto& [t, status] : held) t->Fail(status);
    return held.size();
  }
  size_t LiveInCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return LiveIn();
  }

  std::vector<ControlRecord> controls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return controls_;
  }
  // IN transfers handed to the device so far (those the test completes by hand).
  int in_submitted() {
    std::lock_guard<std::mutex> lock(mutex_);
    return in_submitted_;
  }
  int out_transfers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return out_transfers_;
  }
  uint64_t out_bytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return out_bytes_;
  }
  int resets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return resets_;
  }
  int aborts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return aborts_;
  }
  int port_resets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return port_resets_;
  }
  int set_configuration_calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return set_configuration_calls_;
  }
  uint8_t configuration() {
    std::lock_guard<std::mutex> lock(mutex_);
    return configuration_;
  }
  bool suspended() {
    std::lock_guard<std::mutex> lock(mutex_);
    return suspended_;
  }
  // The answer the next 0xA9 request returns.
  void SetAnswer(const std::string& a) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stays in force until replaced, and also sets the length that 0xA8 reports.
    answer_ = a;
  }
  // The vendor request code that stalls (0 = none).
  void StallRequest(uint8_t request) {
    std::lock_guard<std::mutex> lock(mutex_);
    stall_request_ = request;
  }

 private:
  // The caller must hold mutex_. Finished transfers stay in the queue until PopIn passes them, so
  // they are skipped here.
  size_t LiveIn() {
    size_t n = 0;
    for (auto& t : in_)
      if (!t->finished()) ++n;
    return n;
  }
  std::shared_ptr<UsbTransfer> PopIn() {
    std::lock_guard<std::mutex> lock(mutex_);
    while (!in_.empty()) {
      auto t = in_.front();
      in_.pop_front();
      // A transfer the host ended while it was queued is dropped, and the search goes on to the
      // next.
      if (!t->finished()) return t;
    }
    return nullptr;
  }
  static bool FillIn(const std::shared_ptr<UsbTransfer>& t, uint32_t bytes,
                     UsbdStatus status = UsbdStatus::kSuccess) {
    return t->CompleteWith(status, [&](uint8_t* dst, uint32_t cap) {
      uint32_t n = bytes < cap ? bytes : cap;
      // A repeating pattern of 1, 8, 15 and so on, cut to eight bits: offset 37 gives 260, stored
      // as 4.
      for (uint32_t i = 0; i < n; ++i) dst[i] = uint8_t(i * 7 + 1);
      return n;
    });
  }

  void Control(const std::shared_ptr<UsbTransfer>& t) {
    const SetupPacket& s = t->setup();
    ControlRecord rec{s, {}};
    uint8_t stall;
    std::string answer;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Copied under the lock, so that the reply can be built and completed without it.
      stall = stall_request_;
      answer = answer_;
    }
    // A stalled request leaves no entry in controls_.
    if (stall && s.request == stall) {
      t->Fail(UsbdStatus::kStallPid);
      return;
    }
    if (!s.In()) {
      t->CompleteOut(UsbdStatus::kSuccess, &rec.out);
      std::lock_guard<std::mutex> lock(mutex_);
      controls_.push_back(rec);
      return;
    }
    std::vector<uint8_t> reply;
    if (s.request == 0xA8) {
      uint16_t len = uint16_t(answer.size());
      // Bytes 2 and 3 carry the answer's length, low byte first; the default answer of 11
      // characters gives 0, 0, 11, 0, 0x5A, 0.
      reply = {0, 0, uint8_t(len), uint8_t(len >> 8), 0x5A, 0};
    } else if (s.request == 0xA9) {
      reply.assign(answer.begin(), answer.end());
    } else if (s.request == 0xAA) {
      // Starts at the low byte of the index and runs to the end of the block: index 0x10 gives 240
      // bytes, the first being 0x10.
      reply.assign(block_ + (s.index & 0xFF), block_ + 256);
    } else {
      // Other IN requests get exactly the length they asked for.
      reply.assign(s.length, 0xEE);
    }
    t->CompleteIn(UsbdStatus::kSuccess, reply.data(), uint32_t(reply.size()));
    std::lock_guard<std::mutex> lock(mutex_);
    controls_.push_back(rec);
  }

  FakeOptions options_;
  UsbDescriptors desc_;
  uint8_t block_[256];
  std::mutex mutex_;
  std::condition_variable cv_;
  // Oldest first; CompleteIn takes from the front.
  std::deque<std::shared_ptr<UsbTransfer>> in_;
  std::vector<ControlRecord> controls_;
  uint64_t out_bytes_ = 0;
  int out_transfers_ = 0;
  int in_submitted_ = 0;
  int resets_ = 0, aborts_ = 0, port_resets_ = 0, set_configuration_calls_ = 0;
  uint8_t configuration_ = 0;
  bool suspended_ = false;
  std::string answer_ = "SN42-ANSWER";
  uint8_t stall_request_ = 0;
  bool hold_host_finishes_ = false;
  // Each transfer is kept with the status the host gave it, for ReleaseHeld to pass on.
  std::vector<std::pair<std::shared_ptr<UsbTransfer>, UsbdStatus>> held_;
};

}  // namespace orvusb_test
