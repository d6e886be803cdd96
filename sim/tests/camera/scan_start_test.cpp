// The micro-scanning camera's first frame after a start: the host starts the stream, then the
// scan, and a host slowed down between the two must still get the scan's first sub-frame first.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/scenes.h"
#include "sim_test/CommandScanner.h"

namespace {
using devhost::usb::TransferType;
using devhost::usb::UsbdStatus;
using devhost::usb::UsbTransfer;

enum class Scan { kBeforeStart, kAfterStart, kNone };

struct Row {
  const char* name;
  Scan scan;
  std::chrono::milliseconds stall;  // between the start and a scan after it
};

TEST(SimScanStart, TheFirstFrameAfterAStartIsTheScansFirstSubFrame) {
  using namespace std::chrono_literals;
  // The raw mode's frames take 100 ms: a stall of two frame times stays well inside the time the
  // sensor waits for the scan.
  const Row rows[] = {
      {"scan before the start", Scan::kBeforeStart, 0ms},
      {"scan at once after the start", Scan::kAfterStart, 0ms},
      {"scan two frame times after the start", Scan::kAfterStart, 200ms},
      {"no scan: the sensor runs free", Scan::kNone, 0ms},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sim_test::Scanner scanner("ORVAR7A", "SCANSTART");
    sim::SetScene("SCANSTART", sim::scene::Kind::kStillFinger);
    ASSERT_TRUE(scanner.ok("cam 0"));
    unsigned w = 0, h = 0;
    ASSERT_EQ(2, std::sscanf(scanner.run("isc 0").answer.c_str(), "%u %u", &w, &h));
    if (row.scan == Scan::kBeforeStart) {
      ASSERT_TRUE(scanner.ok("ss"));
    }

    std::vector<uint8_t> frame(size_t(w) * h);
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    auto t = std::make_shared<UsbTransfer>(TransferType::kBulk, sim::kImageEndpoint,
                                           devhost::usb::SetupPacket{}, frame.data(),
                                           static_cast<uint32_t>(frame.size()), [&](UsbdStatus, uint32_t) {
                                             std::lock_guard<std::mutex> guard(lock);
                                             finished = true;
                                             done.notify_all();
                                           });
    ASSERT_TRUE(scanner.ok("iss 0"));
    scanner.usb->Submit(t);
    std::this_thread::sleep_for(row.stall);
    if (row.scan == Scan::kAfterStart) {
      ASSERT_TRUE(scanner.ok("ss"));
    }
    {
      std::unique_lock<std::mutex> guard(lock);
      ASSERT_TRUE(done.wait_for(guard, 60s, [&] { return finished; }));
    }
    // The first frame took the scan's first word, or none without a scan.
    size_t taken = 0;
    scanner.usb->firmware().Inspect(
        [&](sim::ScannerContext& s) { taken = s.camera.scanWords.empty() ? 0 : s.camera.scanNext; });
    EXPECT_EQ(taken, row.scan == Scan::kNone ? 0u : 1u);
    EXPECT_TRUE(scanner.ok("isp"));
  }
}

}  // namespace
