// The USB chain end to end: a test program reaches a simulated scanner through the platform
// layer, the real orva-devhost process, the Orvusb driver and the simulated USB bus.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "devhost_daemon/ctl_client.h"
#include "devhost_daemon/daemon_process.h"
#include "orva_test/env.h"
#include "platform/devhost_wire.h"
#include "platform/device_interface.h"
#include "platform/device_notify.h"
#include "platform/seqpacket.h"
#include "usb_client.h"

namespace usb_e2e {
using platform::DeviceFile;
using platform::Overlapped;
namespace syserr = platform::syserr;
namespace ntstatus = platform::ntstatus;

namespace {

const char kSerial[] = "E2E001";
const char kPath[] = "\\\\?\\usb#vid_7a2e&pid_0103#E2E001#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

void ctl(const std::vector<std::string>& words, int expected = 0) {
  std::string text;
  int rc = devhost_daemon::SendControl(words, &text);
  ASSERT_EQ(rc, expected) << words[0] << ": " << text;
}

std::unique_ptr<devhost_daemon::DaemonProcess> startDaemon() {
  return std::make_unique<devhost_daemon::DaemonProcess>(orva_test::BinPath("orva-devhost"));
}

class UsbChain : public ::testing::Test {
 protected:
  void SetUp() override {
    daemon = startDaemon();
    ctl({"plug", "HALVIK_12", kSerial});
    ASSERT_EQ(DeviceFile::Open(kPath, platform::kDeviceRead | platform::kDeviceWrite, &file), 0u);
  }
  void TearDown() override {
    file.reset();
    daemon.reset();
  }

  // Starts an image read of one frame (pending while the scanner does not stream).
  uint32_t startImage(std::vector<uint8_t>* frame, Overlapped* record, uint32_t bytes = kFrameBytes) {
    frame->assign(bytes, 0);
    uint32_t pipe = 0;
    return file->ControlAsync(kRequestImage, &pipe, 4, frame->data(), frame->size(), record);
  }

  // Starts streaming; the outstanding read then completes with a whole frame.
  void streamIntoPendingRead(Overlapped* record, const std::vector<uint8_t>& frame) {
    EXPECT_TRUE(record->IsPending());
    ASSERT_EQ(Command(*file, "iss 0").error, 0u);
    size_t bytes = 0;
    ASSERT_EQ(record->GetResult(&bytes, true), 0u);
    EXPECT_EQ(bytes, kFrameBytes);
    EXPECT_TRUE(FrameMarksGood(frame.data(), kWidth, kHeight));
  }

  std::unique_ptr<devhost_daemon::DaemonProcess> daemon;
  std::unique_ptr<DeviceFile> file;
};

TEST_F(UsbChain, EnumerationGivesTheInterfacePath) {
  std::vector<std::string> paths;
  ASSERT_EQ(platform::EnumerateDeviceInterfaces("{A5DCBF10-6530-11D2-901F-00C04FB951ED}", &paths), 0u);
  ASSERT_EQ(paths, std::vector<std::string>{kPath});
  ASSERT_EQ(platform::EnumerateDeviceInterfaces("{00000000-0000-0000-0000-000000000000}", &paths), 0u);
  EXPECT_TRUE(paths.empty());
}

TEST_F(UsbChain, DescriptorsOfTheScanner) {
  uint8_t device[18] = {};
  size_t bytes = 0;
  ASSERT_EQ(file->Control(kGetDeviceDescriptor, nullptr, 0, device, sizeof(device), &bytes), 0u);
  ASSERT_EQ(bytes, 18u);
  EXPECT_EQ(device[0], 18);
  EXPECT_EQ(device[1], 1);
  EXPECT_EQ(device[8] | (device[9] << 8), 0x7A2E);
  EXPECT_EQ(device[10] | (device[11] << 8), 0x0103);

  uint8_t header[9] = {};
  ASSERT_EQ(file->Control(kGetConfigDescriptor, nullptr, 0, header, sizeof(header), &bytes), 0u);
  ASSERT_EQ(bytes, 9u);
  uint16_t total = static_cast<uint16_t>(header[2] | (header[3] << 8));
  ASSERT_EQ(total, 46);  // the HALVIK 12 lists four endpoints
  std::vector<uint8_t> config(total);
  ASSERT_EQ(file->Control(kGetConfigDescriptor, nullptr, 0, config.data(), config.size(), &bytes), 0u);
  ASSERT_EQ(bytes, total);
  EXPECT_EQ(config[4], 1) << "one interface";
  // The endpoints in order: image bulk IN first, two unused inputs, then the display's bulk OUT.
  EXPECT_EQ(config[18 + 1], 5);
  EXPECT_EQ(config[18 + 2], 0x81);
  EXPECT_EQ(config[18 + 3], 2);
  EXPECT_EQ(config[25 + 2], 0x83);
  EXPECT_EQ(config[32 + 2], 0x84);
  EXPECT_EQ(config[39 + 2], 0x02);
  EXPECT_EQ(config[39 + 3], 2);
}

TEST_F(UsbChain, FirmwareCommandsRoundTrip) {
  struct Case {
    const char* command;
    uint8_t statusByte;
    const char* answer;  // prefix
  } cases[] = {
      {"sn", 0, "E2E001"},     {"usb", 0, "2 HS"},
      {"v", 0, "V130.62"},     {"sn NEWSERIAL", 1, "#ERR"},  // level 0 may not write the serial number
      {"pw wrong", 1, "#ERR"}, {"pw mirk", 0, ""},
      {"sn NEWSERIAL", 0, ""}, {"pw ", 0, ""},
      {"sn", 0, "NEWSERIAL"},  {"nosuchcommand", 1, "#ERR"},
  };
  for (const auto& c : cases) {
    CommandReply r = Command(*file, c.command);
    ASSERT_EQ(r.error, 0u) << c.command;
    EXPECT_EQ(r.statusByte, c.statusByte) << c.command;
    EXPECT_EQ(r.answer.rfind(c.answer, 0), 0u) << c.command << " answered " << r.answer;
    if (!*c.answer) {
      EXPECT_TRUE(r.answer.empty()) << c.command;
    }
  }
  // The serial number is stored: it survives unplugging and a devhost restart.
  file.reset();
  ctl({"unplug", kSerial});
  daemon.reset();
  daemon = startDaemon();
  ctl({"plug", "HALVIK_12", kSerial});
  ASSERT_EQ(DeviceFile::Open(kPath, platform::kDeviceRead, &file), 0u);
  EXPECT_EQ(Command(*file, "sn").answer, "NEWSERIAL");
}

TEST_F(UsbChain, RegisterBlockAndCaptureRestart) {
  std::vector<uint8_t> block;
  ASSERT_EQ(VendorIn(*file, 0xAA, 200, 56, &block), 0u);
  EXPECT_EQ(block.size(), 56u);
  EXPECT_EQ(VendorOut(*file, 0xB0, "", 5), 0u);
}

TEST_F(UsbChain, ControlCodesCompleteInsideTheDispatch) {
  // The transport sends them synchronously; a pending one would be a driver fault.
  Overlapped record;
  uint8_t device[18];
  EXPECT_EQ(file->ControlAsync(kGetDeviceDescriptor, nullptr, 0, device, sizeof(device), &record), 0u);
  EXPECT_FALSE(record.IsPending());
  auto block = VendorBlock(0xA8, 0, 0, 6, true);
  uint8_t status[6];
  EXPECT_EQ(file->ControlAsync(kVendorRequest, block.data(), block.size(), status, 6, &record), 0u);
  EXPECT_EQ(record.Information(), 6u);
  uint32_t pipe = 0;
  EXPECT_EQ(file->ControlAsync(kResetPipe, &pipe, 4, nullptr, 0, &record), 0u);
  // A transfer pends.
  std::vector<uint8_t> frame;
  EXPECT_EQ(startImage(&frame, &record), syserr::kIoPending);
  EXPECT_EQ(file->Cancel(&record), 0u);
  ASSERT_TRUE(record.Wait(10000));
}

TEST_F(UsbChain, PipeResetAndItsRefusal) {
  EXPECT_EQ(PipeIndex(*file, kResetPipe, 0), 0u);
  EXPECT_EQ(PipeIndex(*file, kResetPipe, 3), 0u);
  EXPECT_EQ(PipeIndex(*file, kResetPipe, 4), syserr::kInvalidParameter);
}

// A request the driver refuses in its dispatch comes back at once, and the caller's record holds
// the driver's own status, whatever the size of the output.
TEST_F(UsbChain, ARefusedRequestLeavesTheDriversStatusInTheRecord) {
  struct Row {
    const char* name;
    uint32_t code;
    uint32_t pipe;
    size_t inLength;
    size_t output;
    uint32_t status;
  } rows[] = {
      {"image, pipe count", kRequestImage, 4, 4, 64, ntstatus::kInvalidDeviceState},
      {"image into shared memory, pipe count", kRequestImage, 4, 4, kFrameBytes,
       ntstatus::kInvalidDeviceState},
      {"send, pipe count", kSendBuffer, 4, 4, 64, ntstatus::kInvalidDeviceState},
      {"image, 3-byte index", kRequestImage, 0, 3, 64, ntstatus::kInvalidParameter},
      {"reset, pipe count", kResetPipe, 4, 4, 0, ntstatus::kInvalidParameter},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Overlapped record;
    std::vector<uint8_t> output(row.output);
    uint32_t pipe = row.pipe;
    uint32_t error = file->ControlAsync(row.code, &pipe, row.inLength,
                                        output.empty() ? nullptr : output.data(), output.size(), &record);
    EXPECT_FALSE(record.IsPending());
    EXPECT_EQ(record.Status(), row.status) << std::hex << record.Status();
    EXPECT_EQ(error, platform::NtStatusToSystemError(row.status));
    EXPECT_EQ(record.GetResult(nullptr, false), error);
    EXPECT_EQ(record.Information(), 0u);
  }
}

TEST_F(UsbChain, ImageReadCompletesWithAWholeFrameInStages) {
  ASSERT_EQ(PipeIndex(*file, kResetPipe, 0), 0u);
  Overlapped record;
  std::vector<uint8_t> frame;
  ASSERT_EQ(startImage(&frame, &record), syserr::kIoPending);
  // A vendor request runs while the image read is outstanding on the same handle.
  CommandReply geometry = Command(*file, "isc ff");
  ASSERT_EQ(geometry.error, 0u);
  EXPECT_EQ(geometry.answer.rfind("3008 2208 ", 0), 0u) << geometry.answer;
  ASSERT_NO_FATAL_FAILURE(streamIntoPendingRead(&record, frame));
  size_t bytes = 0;
  // The next frame follows with the next number.
  Overlapped second;
  std::vector<uint8_t> next;
  ASSERT_EQ(startImage(&next, &second), syserr::kIoPending);
  ASSERT_EQ(second.GetResult(&bytes, true), 0u);
  EXPECT_TRUE(FrameMarksGood(next.data(), kWidth, kHeight));
  EXPECT_EQ((next[kWidth - 8] & 0x0F), ((frame[kWidth - 8] + 1) & 0x0F));
  Command(*file, "isp");
}

struct FaultCase {
  const char* name;
  std::vector<std::string> fault;
  uint32_t error;
  uint64_t bytes;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

class UsbFaults : public UsbChain, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(UsbFaults, ImageReadOutcome) {
  const FaultCase& c = GetParam();
  std::vector<std::string> words = {"fault", kSerial};
  words.insert(words.end(), c.fault.begin(), c.fault.end());
  ctl(words);
  ASSERT_EQ(Command(*file, "iss 0").error, 0u);
  Overlapped record;
  std::vector<uint8_t> frame;
  uint32_t started = startImage(&frame, &record);
  ASSERT_TRUE(started == syserr::kIoPending || started == c.error) << started;
  size_t bytes = 0;
  EXPECT_EQ(record.GetResult(&bytes, true), c.error);
  EXPECT_EQ(bytes, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, UsbFaults,
    ::testing::Values(
        // A short stage: the rest is cancelled, the caller sees ERROR_MORE_DATA with the count.
        FaultCase{"ShortThirdStage",
                  {"short", "--skip", "2", "--length", "1000"},
                  syserr::kMoreData,
                  2 * kStage + 1000},
        FaultCase{"ShortFirstStage", {"short", "--length", "0"}, syserr::kMoreData, 0},
        // A USB transaction error: ERROR_HANDLE_EOF with what came before.
        FaultCase{"TransactionErrorSecondStage", {"xact", "--skip", "1"}, syserr::kHandleEof, kStage}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST_F(UsbChain, CancelEndsAPendingReadWithCancelled) {
  Overlapped record;
  std::vector<uint8_t> frame;
  ASSERT_EQ(startImage(&frame, &record), syserr::kIoPending);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(record.IsPending());
  ASSERT_EQ(file->Cancel(&record), 0u);
  size_t bytes = 1;
  EXPECT_EQ(record.GetResult(&bytes, true), syserr::kOperationAborted);
  EXPECT_EQ(record.Status(), ntstatus::kCancelled);
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(file->Cancel(&record), syserr::kNotFound);
  // CancelAll ends several outstanding reads of the handle.
  Overlapped a, b;
  std::vector<uint8_t> fa, fb;
  ASSERT_EQ(startImage(&fa, &a), syserr::kIoPending);
  ASSERT_EQ(startImage(&fb, &b), syserr::kIoPending);
  ASSERT_EQ(file->CancelAll(), 0u);
  EXPECT_EQ(a.GetResult(&bytes, true), syserr::kOperationAborted);
  EXPECT_EQ(b.GetResult(&bytes, true), syserr::kOperationAborted);
}

TEST_F(UsbChain, AbortPipeBringsPendingReadsBack) {
  Overlapped record;
  std::vector<uint8_t> frame;
  ASSERT_EQ(startImage(&frame, &record), syserr::kIoPending);
  ASSERT_EQ(PipeIndex(*file, kAbortPipe, 0), 0u);
  ASSERT_TRUE(record.Wait(60000));
  // Nothing had streamed: the aborted read comes back cancelled with no bytes.
  size_t aborted = 1;
  EXPECT_EQ(record.GetResult(&aborted, false), syserr::kOperationAborted);
  EXPECT_EQ(record.Status(), ntstatus::kCancelled);
  EXPECT_EQ(aborted, 0u);
  // Beyond the pipes the abort still succeeds and does nothing.
  EXPECT_EQ(PipeIndex(*file, kAbortPipe, 7), 0u);
  // Streaming goes on with a whole frame afterwards.
  ASSERT_EQ(Command(*file, "iss 0").error, 0u);
  Overlapped next;
  ASSERT_EQ(startImage(&frame, &next), syserr::kIoPending);
  size_t bytes = 0;
  ASSERT_EQ(next.GetResult(&bytes, true), 0u);
  EXPECT_TRUE(FrameMarksGood(frame.data(), kWidth, kHeight));
}

TEST_F(UsbChain, StalledPipeUntilReset) {
  ctl({"fault", kSerial, "stall"});
  ASSERT_EQ(Command(*file, "iss 0").error, 0u);
  Overlapped record;
  std::vector<uint8_t> frame;
  uint32_t e = startImage(&frame, &record);
  if (e == syserr::kIoPending) e = record.GetResult(nullptr, true);
  EXPECT_NE(e, 0u);
  ASSERT_EQ(PipeIndex(*file, kResetPipe, 0), 0u);
  ASSERT_EQ(Command(*file, "iss 0").error, 0u);
  ASSERT_EQ(startImage(&frame, &record), syserr::kIoPending);
  size_t bytes = 0;
  EXPECT_EQ(record.GetResult(&bytes, true), 0u);
  EXPECT_EQ(bytes, kFrameBytes);
}

TEST_F(UsbChain, FirmwareThatStaysBusy) {
  std::string serial = Command(*file, "sn").answer;
  ctl({"fault", kSerial, "busy"});
  std::vector<uint8_t> status;
  ASSERT_EQ(VendorIn(*file, 0xA8, 0, 6, &status), 0u);
  EXPECT_NE(status[0] | status[1], 0);
  EXPECT_EQ(Command(*file, "sn").error, syserr::kSemTimeout);
  ctl({"clear", kSerial});
  EXPECT_EQ(Command(*file, "sn").answer, serial);
}

TEST_F(UsbChain, ShortOutputsAreRefused) {
  size_t bytes = 0;
  uint8_t small[17];
  EXPECT_EQ(file->Control(kGetDeviceDescriptor, nullptr, 0, small, sizeof(small), &bytes),
            syserr::kInvalidParameter);
  uint16_t pipe = 0;
  EXPECT_EQ(file->Control(kResetPipe, &pipe, sizeof(pipe), nullptr, 0, &bytes), syserr::kInvalidParameter);
  // An IN vendor length beyond the system buffer (the larger of input and output).
  auto block = VendorBlock(0xA9, 0, 0, 300, true);
  uint8_t out[10];
  EXPECT_EQ(file->Control(kVendorRequest, block.data(), block.size(), out, sizeof(out), &bytes),
            syserr::kInvalidParameter);
}

TEST_F(UsbChain, WriteCodesNeedWriteAccess) {
  std::unique_ptr<DeviceFile> reader;
  ASSERT_EQ(DeviceFile::Open(kPath, platform::kDeviceRead, &reader), 0u);
  uint32_t pipe = 3;  // the display's bulk OUT
  uint8_t data[64] = {};
  size_t bytes = 0;
  EXPECT_EQ(reader->Control(kSendBuffer, &pipe, 4, data, sizeof(data), &bytes), syserr::kAccessDenied);
  EXPECT_EQ(file->Control(kSendBuffer, &pipe, 4, data, sizeof(data), &bytes), 0u);
  EXPECT_EQ(bytes, sizeof(data));
}

TEST_F(UsbChain, ArrivalRemovalAndPowerNotifications) {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<platform::DeviceInterfaceEvent> events;
  std::vector<uint32_t> power;
  auto devices = platform::DeviceNotification::ForInterfaceClass(
      platform::kUsbDeviceInterfaceClass, [&](const platform::DeviceInterfaceEvent& e) {
        std::lock_guard<std::mutex> g(lock);
        events.push_back(e);
        changed.notify_all();
      });
  auto powerEvents = platform::DeviceNotification::ForPower([&](const platform::PowerEvent& e) {
    std::lock_guard<std::mutex> g(lock);
    power.push_back(e.type);
    changed.notify_all();
  });
  ASSERT_TRUE(devices->Connected());
  auto waitFor = [&](auto done) {
    std::unique_lock<std::mutex> g(lock);
    return changed.wait_for(g, std::chrono::seconds(20), done);
  };
  ctl({"plug", "HALVIK_2", "E2E002"});
  ASSERT_TRUE(waitFor([&] { return events.size() >= 1; }));
  EXPECT_EQ(events[0].type, platform::kDeviceArrival);
  EXPECT_EQ(events[0].path, "\\\\?\\usb#vid_7a2e&pid_0103#E2E002#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
  ctl({"unplug", "E2E002"});
  ASSERT_TRUE(waitFor([&] { return events.size() >= 2; }));
  EXPECT_EQ(events[1].type, platform::kDeviceRemoveComplete);
  EXPECT_EQ(events[1].path, events[0].path);

  ctl({"suspend"});
  ASSERT_TRUE(waitFor([&] { return power.size() >= 1; }));
  EXPECT_EQ(power[0], platform::kPowerSuspend);
  size_t bytes = 0;
  uint8_t device[18];
  EXPECT_NE(file->Control(kGetDeviceDescriptor, nullptr, 0, device, sizeof(device), &bytes), 0u);
  ctl({"resume"});
  ASSERT_TRUE(waitFor([&] { return power.size() >= 3; }));
  EXPECT_EQ(power[1], platform::kPowerResumeAutomatic);
  EXPECT_EQ(power[2], platform::kPowerResumeSuspend);
  EXPECT_EQ(file->Control(kGetDeviceDescriptor, nullptr, 0, device, sizeof(device), &bytes), 0u);
}

TEST_F(UsbChain, VanishingMidTransfer) {
  std::mutex lock;
  std::condition_variable changed;
  int removals = 0;
  auto devices = platform::DeviceNotification::ForInterfaceClass(
      platform::kUsbDeviceInterfaceClass, [&](const platform::DeviceInterfaceEvent& e) {
        std::lock_guard<std::mutex> g(lock);
        if (e.type == platform::kDeviceRemoveComplete) ++removals;
        changed.notify_all();
      });
  ctl({"fault", kSerial, "vanish", "--skip", "3"});
  ASSERT_EQ(Command(*file, "iss 0").error, 0u);
  Overlapped record;
  std::vector<uint8_t> frame;
  uint32_t e = startImage(&frame, &record);
  if (e == syserr::kIoPending) e = record.GetResult(nullptr, true);
  EXPECT_NE(e, 0u);
  {
    std::unique_lock<std::mutex> g(lock);
    ASSERT_TRUE(changed.wait_for(g, std::chrono::seconds(20), [&] { return removals == 1; }));
  }
  std::vector<std::string> paths;
  ASSERT_EQ(platform::EnumerateDeviceInterfaces(platform::kUsbDeviceInterfaceClass, &paths), 0u);
  EXPECT_TRUE(paths.empty());
  // The handle stays an object; its requests fail from now on.
  size_t bytes = 0;
  uint8_t device[18];
  EXPECT_NE(file->Control(kGetDeviceDescriptor, nullptr, 0, device, sizeof(device), &bytes), 0u);
}

// The dying client of the test below, run as a process of its own (a fork of this threaded
// process may not start threads of its own): it opens, leaves an image read pending and dies
// without closing anything.
TEST(UsbChainClient, DiesWithAPendingRead) {
  const char* runtime = std::getenv("ORVA_E2E_DYING_CLIENT");
  if (!runtime) GTEST_SKIP() << "runs only as the child of AClientThatDiesReleasesItsHandles";
  // Killed, it cannot clean up its own test folder: that goes first; the daemon is the parent's.
  std::error_code ignored;
  std::filesystem::remove_all(orva_test::TestDir(), ignored);
  ::setenv("ORVA_RUNTIME_DIR", runtime, 1);
  std::unique_ptr<DeviceFile> f;
  if (DeviceFile::Open(kPath, platform::kDeviceRead, &f) != 0) ::_exit(3);
  static Overlapped record;
  static std::vector<uint8_t> frame(kFrameBytes);
  uint32_t pipe = 0;
  if (f->ControlAsync(kRequestImage, &pipe, 4, frame.data(), frame.size(), &record) != syserr::kIoPending)
    ::_exit(4);
  ::kill(::getpid(), SIGKILL);
}

TEST_F(UsbChain, AClientThatDiesReleasesItsHandles) {
  const std::string runtime = std::getenv("ORVA_RUNTIME_DIR");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("ORVA_E2E_DYING_CLIENT", runtime.c_str(), 1);
    ::execl("/proc/self/exe", "e2e_usb_chain_test", "--gtest_filter=UsbChainClient.DiesWithAPendingRead",
            static_cast<char*>(nullptr));
    ::_exit(5);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "child exit " << WEXITSTATUS(status);
  file.reset();
  // With the dead client's read released nothing is in flight: the orderly removal goes through.
  ctl({"unplug", kSerial, "--orderly"});
}

TEST_F(UsbChain, OrderlyRemovalRefusedWhileAReadIsInFlight) {
  Overlapped record;
  std::vector<uint8_t> frame;
  ASSERT_EQ(startImage(&frame, &record), syserr::kIoPending);
  // Query-remove waits its bounded time for the read, then the driver keeps the device.
  ctl({"unplug", kSerial, "--orderly"}, 1);
  EXPECT_TRUE(record.IsPending());
  ASSERT_EQ(file->Cancel(&record), 0u);
  ASSERT_TRUE(record.Wait(10000));
  ctl({"unplug", kSerial, "--orderly"});
}

// Threads share one handle: synchronous requests from several of them, while a read is
// outstanding that nobody waits on, all get their own answers, and the read still completes once
// the scanner streams.
TEST_F(UsbChain, ThreadsShareAHandleWhileAReadIsOutstanding) {
  ASSERT_EQ(PipeIndex(*file, kResetPipe, 0), 0u);
  Overlapped record;
  std::vector<uint8_t> frame;
  ASSERT_EQ(startImage(&frame, &record), syserr::kIoPending);
  std::vector<uint8_t> reference;
  ASSERT_EQ(VendorIn(*file, 0xAA, 0, 256, &reference), 0u);
  ASSERT_EQ(reference.size(), 256u);
  constexpr int kThreads = 4, kReads = 150;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Each thread reads a different window, so that a swapped answer shows.
      const uint16_t offset = static_cast<uint16_t>(t * 16);
      for (int i = 0; i < kReads; ++i) {
        std::vector<uint8_t> block;
        if (VendorIn(*file, 0xAA, offset, 64, &block) != 0 ||
            block != std::vector<uint8_t>(reference.begin() + offset, reference.begin() + offset + 64))
          ++wrong;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  ASSERT_NO_FATAL_FAILURE(streamIntoPendingRead(&record, frame));
}

// A client that sends faster than it reads: the daemon holds back what the client's queue does
// not take and sends it later, every completion once and in the order of the requests.
TEST_F(UsbChain, CompletionsKeepTheirOrderForAClientThatFallsBehind) {
  namespace wire = platform::devwire;
  platform::UniqueFd socket = platform::SeqpacketConnect(wire::SocketPath());
  ASSERT_TRUE(socket.Valid());
  std::vector<uint8_t> bytes;
  bool truncated = false;
  auto receive = [&]() -> std::optional<wire::Message> {
    if (!platform::ReceiveMessage(socket.Get(), wire::kMaxMessage, &bytes, nullptr, &truncated) || truncated)
      return std::nullopt;
    return wire::Decode(bytes.data(), bytes.size());
  };
  wire::Message open;
  open.type = wire::Type::kOpen;
  open.texts = {kPath};
  open.code = platform::kDeviceRead;
  ASSERT_TRUE(platform::SendMessage(socket.Get(), wire::Encode(open)));
  auto opened = receive();
  ASSERT_TRUE(opened && opened->type == wire::Type::kOpenReply && opened->status == 0);
  // Far more completions than a socket queue holds.
  constexpr uint64_t kRequests = 3000;
  wire::Message request;
  request.type = wire::Type::kIoctl;
  request.handle = opened->handle;
  request.code = kVendorRequest;
  request.data = VendorBlock(0xA8, 0, 0, 6, true);
  request.arg1 = static_cast<uint32_t>(request.data.size());
  request.arg2 = 6;
  for (uint64_t id = 1; id <= kRequests; ++id) {
    request.id = id;
    ASSERT_TRUE(platform::SendMessage(socket.Get(), wire::Encode(request))) << id;
  }
  for (uint64_t id = 1; id <= kRequests; ++id) {
    auto m = receive();
    ASSERT_TRUE(m) << id;
    ASSERT_EQ(m->type, wire::Type::kComplete) << id;
    ASSERT_EQ(m->id, id);
    EXPECT_EQ(m->status, 0u);
    EXPECT_EQ(m->data.size(), 6u);
  }
}

TEST_F(UsbChain, DevhostThatGoesAwayEndsOutstandingReads) {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<uint32_t> types;
  auto devices = platform::DeviceNotification::ForInterfaceClass(
      platform::kUsbDeviceInterfaceClass, [&](const platform::DeviceInterfaceEvent& e) {
        std::lock_guard<std::mutex> g(lock);
        types.push_back(e.type);
        changed.notify_all();
      });
  Overlapped record;
  std::vector<uint8_t> frame;
  ASSERT_EQ(startImage(&frame, &record), syserr::kIoPending);
  daemon->Kill();
  size_t bytes = 0;
  EXPECT_EQ(record.GetResult(&bytes, true), syserr::kDeviceNotConnected);
  {
    std::unique_lock<std::mutex> g(lock);
    ASSERT_TRUE(changed.wait_for(g, std::chrono::seconds(20), [&] { return types.size() == 1; }));
    EXPECT_EQ(types[0], platform::kDeviceRemoveComplete);
  }
  // A new devhost with the scanner plugged again: the registration reports the arrival.
  daemon = startDaemon();
  ctl({"plug", "HALVIK_12", kSerial});
  std::unique_lock<std::mutex> g(lock);
  ASSERT_TRUE(changed.wait_for(g, std::chrono::seconds(20), [&] { return types.size() == 2; }));
  EXPECT_EQ(types[1], platform::kDeviceArrival);
}

TEST(UsbChainControl, ControlCommandExitCodes) {
  auto daemon = startDaemon();
  std::string bin = orva_test::BinPath("orva-devhost");
  auto run = [&](const std::string& args) {
    return WEXITSTATUS(std::system((bin + " ctl " + args + " >/dev/null 2>&1").c_str()));
  };
  EXPECT_EQ(run("plug HALVIK_3 C1"), 0);
  EXPECT_EQ(run("plug HALVIK_3 C1"), 1) << "plugged twice";
  EXPECT_EQ(run("plug NOSUCHMODEL C2"), 1);
  EXPECT_EQ(run("plug HALVIK_3 ../../etc"), 1) << "a serial never becomes a path";
  EXPECT_EQ(run("fault C1 nonsense"), 1);
  EXPECT_EQ(run("unplug C1"), 0);
  EXPECT_EQ(run("unplug C1"), 1);
  // A second daemon for the same runtime folder refuses to start.
  EXPECT_EQ(WEXITSTATUS(std::system((bin + " >/dev/null 2>&1").c_str())), 1);
  daemon.reset();
  EXPECT_EQ(run("list"), 2) << "no daemon";
}

}  // namespace

namespace {

// The daemon's socket is where every client reaches the devices: nobody but the user and the
// group may write to it, and its folder is the user's.
TEST_F(UsbChain, SocketIsNotWritableByOthers) {
  // A daemon started with an open umask: the mode is its own doing, not the environment's.
  file.reset();
  daemon.reset();
  const mode_t saved = ::umask(0);
  daemon = startDaemon();
  ::umask(saved);
  struct stat st;
  const std::string socket = platform::devwire::SocketPath();
  ASSERT_EQ(::stat(socket.c_str(), &st), 0) << socket;
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & S_IWOTH, 0u) << std::oct << st.st_mode;
  EXPECT_EQ(st.st_uid, ::getuid());
  const std::string folder = socket.substr(0, socket.rfind('/'));
  ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
  EXPECT_EQ(st.st_mode & S_IWOTH, 0u) << std::oct << st.st_mode;
}

}  // namespace

}  // namespace usb_e2e
