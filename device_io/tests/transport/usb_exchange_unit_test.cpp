// The USB transport against a scanner of the test's own making behind the real driver, hosted
// in this process: answers longer than the exchange's buffer, driver memory failures, and the
// system-error map itself.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "devhost/km.h"
#include "devhost/usb_function.h"
#include "devhost_daemon/server.h"
#include "device_io/Device_Usb.h"
#include "device_io/ScannerInterfaceClasses.h"
#include "platform/device_errors.h"

namespace {

using devhost::usb::UsbdStatus;
using devhost::usb::UsbTransfer;
using device_io::Device_Usb;

// Announces whatever answer length the test sets and answers 0xA9 with that many bytes.
class AnnouncingScanner : public devhost::usb::UsbFunction {
 public:
  devhost::usb::UsbDescriptors Descriptors() const override {
    devhost::usb::UsbDescriptors d;
    d.device = {18, 1, 0x00, 0x02, 0xFF, 0, 0, 64, 0x2E, 0x7A, 0x03, 0x01, 0x00, 0x01, 0, 0, 0, 1};
    d.configuration = {9, 2, 32, 0, 1,    1, 0, 0x80, 50, 9, 4, 0,    0, 2, 0xFF, 0,
                       0, 0, 7,  5, 0x81, 2, 0, 2,    0,  7, 5, 0x02, 2, 0, 2,    0};
    return d;
  }
  std::string SerialNumber() const override { return "UNIT1"; }
  void Submit(const std::shared_ptr<UsbTransfer>& t) override {
    const auto& s = t->setup();
    if (t->type() != devhost::usb::TransferType::kControl) {
      t->Fail(UsbdStatus::kStallPid);
      return;
    }
    uint16_t announced;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      announced = announced_;
    }
    if (s.request == 0xA8 && s.In()) {
      const uint8_t status[6] = {0, 0, uint8_t(announced), uint8_t(announced >> 8), 0, 0};
      t->CompleteIn(UsbdStatus::kSuccess, status, sizeof status);
    } else if (s.request == 0xA8) {
      t->CompleteOut(UsbdStatus::kSuccess, nullptr);
    } else if (s.request == 0xA9 && s.In()) {
      std::vector<uint8_t> answer(announced, 'a');
      t->CompleteIn(UsbdStatus::kSuccess, answer.data(), uint32_t(answer.size()));
      std::lock_guard<std::mutex> lock(mutex_);
      ++answers_read_;
    } else {
      t->Fail(UsbdStatus::kStallPid);
    }
  }
  void Announce(uint16_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    announced_ = length;
  }
  int answers_read() {
    std::lock_guard<std::mutex> lock(mutex_);
    return answers_read_;
  }

 private:
  std::mutex mutex_;
  uint16_t announced_ = 2;
  int answers_read_ = 0;
};

// The exchange's own result, before slot 9 reduces it to -1.
class Probe : public Device_Usb {
 public:
  using Device_Usb::Device_Usb;
  int Exchange(const char* command, uint8_t* answer, uint32_t* answerLength) {
    uint8_t status = 0;
    return _ExecuteCmdLocked(reinterpret_cast<const uint8_t*>(command), uint32_t(std::strlen(command)),
                             &status, answer, answerLength);
  }
};

class UsbExchangeUnit : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<devhost_daemon::Server>();
    server_->Start();
    scanner_ = std::make_shared<AnnouncingScanner>();
    ASSERT_EQ(devhost::STATUS_SUCCESS, server_->host().Plug(scanner_, &device_));
    auto itfs = server_->host().Interfaces(device_io::kUsbDeviceInterfaceClass);
    ASSERT_EQ(1u, itfs.size());
    probe_ = std::make_unique<Probe>(itfs[0].path);
    ASSERT_EQ(0, probe_->Init());
  }
  void TearDown() override {
    if (probe_) probe_->Exit();
    probe_.reset();
    if (device_) server_->host().Unplug(device_, false);
    if (server_) {
      EXPECT_EQ(0u, SettledPool(0));
    }
    server_.reset();
  }

  // Blocks outstanding once they reach `expected` or a generous time has passed.
  size_t SettledPool(size_t expected) {
    size_t now = server_->host().Pool().outstanding;
    for (int waited = 0; now != expected && waited < 10000; waited += 5) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      now = server_->host().Pool().outstanding;
    }
    return now;
  }

  std::unique_ptr<devhost_daemon::Server> server_;
  std::shared_ptr<AnnouncingScanner> scanner_;
  devhost::DeviceId device_ = 0;
  std::unique_ptr<Probe> probe_;
};

TEST_F(UsbExchangeUnit, AnAnnouncedAnswerLongerThanTheBufferIsRefusedUnread) {
  struct Case {
    uint16_t announced;
    int result;
  } cases[] = {{1023, 0}, {1024, device_io::OVUSB_LENGTH}, {0xFFFF, device_io::OVUSB_LENGTH}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.announced);
    scanner_->Announce(c.announced);
    const int readBefore = scanner_->answers_read();
    std::vector<uint8_t> answer(1024 + 16, 0xCC);
    uint32_t length = 77;
    EXPECT_EQ(c.result, probe_->Exchange("sn", answer.data(), &length));
    if (c.result == 0) {
      EXPECT_EQ(1023u, length);
      EXPECT_EQ('a', answer[1022]);
      EXPECT_EQ(0, answer[1023]);
      EXPECT_EQ(readBefore + 1, scanner_->answers_read());
    } else {
      EXPECT_EQ(0u, length);
      EXPECT_EQ(readBefore, scanner_->answers_read());
      EXPECT_EQ(0xCC, answer[0]);
    }
    EXPECT_EQ(0xCC, answer[1024]) << "wrote past the exchange's buffer";
    char text[1024] = {};
    EXPECT_EQ(c.result == 0 ? 0 : -1, probe_->ExecuteCmd("sn", nullptr, device_io::ANSWER_TEXT, text));
  }
}

// Every allocation of the driver that can fail on the way of one exchange, failed in turn: the
// URBs and request packets give -827, the command's data copy -806, and nothing stays allocated.
TEST_F(UsbExchangeUnit, DriverMemoryFailuresMapToTheirCodes) {
  scanner_->Announce(4);
  // The driver's own tags: the I/O manager's packets of the last request may still be on
  // their way back when the answer has arrived.
  auto driverBlocks = [] {
    return devhost::km::PoolBlocksOfTag(devhost::km::MakeTag("gen")) +
           devhost::km::PoolBlocksOfTag(devhost::km::MakeTag("buff"));
  };
  const uint64_t baseline = driverBlocks();
  std::set<int> seen;
  bool clean = false;
  for (uint32_t skip = 0; skip < 64 && !clean; ++skip) {
    SCOPED_TRACE(skip);
    server_->host().FailPoolAllocations(skip, 1);
    uint8_t answer[1024];
    uint32_t length = 0;
    const int result = probe_->Exchange("sn", answer, &length);
    server_->host().FailPoolAllocations(0, 0);
    seen.insert(result);
    EXPECT_TRUE(result == 0 || result == device_io::OVUSB_NO_RESOURCES ||
                result == device_io::OVUSB_NO_MEMORY)
        << result;
    EXPECT_EQ(baseline, driverBlocks());
    // The first exchange the armed failure did not reach ends the sweep.
    clean = result == 0;
  }
  EXPECT_TRUE(clean);
  EXPECT_EQ(1u, seen.count(device_io::OVUSB_NO_RESOURCES));
  EXPECT_EQ(1u, seen.count(device_io::OVUSB_NO_MEMORY));
}

TEST(UsbErrorMap, SystemErrorsToTransportCodes) {
  struct Case {
    uint32_t error;
    int code;
  } cases[] = {
      {0, 0},     {997, 0},    {8, -806},    {24, -803},         {111, -803}, {234, -803},
      {38, -830}, {995, -828}, {1167, -829}, {1450, -827},       {31, -800},  {5, -800},
      {87, -800}, {121, -800}, {1, -800},    {0xFFFFFFFF, -800},
  };
  for (const auto& c : cases) EXPECT_EQ(c.code, device_io::SystemErrorToOVUSBStatus(c.error)) << c.error;
}

}  // namespace
