// The whole sensor's frame as it leaves a scanner with a finger on the platen, on USB and on the
// IEEE 1394 bus: the finger's ridges are in it, not a bare platen.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/ieee1394_scanner.h"
#include "sim/scenes.h"
#include "sim/usb_scanner.h"

namespace {
using devhost::usb::TransferType;
using devhost::usb::UsbdStatus;
using devhost::usb::UsbTransfer;

bool submit(sim::Firmware& firmware, const std::string& command) {
  if (!firmware.Submit(reinterpret_cast<const uint8_t*>(command.data()), command.size())) return false;
  return firmware.ReadStatus()[4] == 0;
}

// One frame off the USB scanner's image endpoint after the commands.
std::vector<uint8_t> usbFrame(const std::string& model, const std::string& serial,
                              const std::vector<std::string>& commands, uint32_t* width) {
  sim::ScannerConfig config;
  config.model = sim::FindModel(model);
  config.serial = serial;
  sim::UsbScanner scanner(config);
  for (const std::string& c : commands) EXPECT_TRUE(submit(scanner.firmware(), c)) << c;
  unsigned w = 0, h = 0;
  std::sscanf(scanner.firmware().Answer().c_str(), "%u %u", &w, &h);
  *width = w;
  std::vector<uint8_t> frame(size_t(w) * h);
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  uint32_t got = 0;
  auto t = std::make_shared<UsbTransfer>(
      TransferType::kBulk, sim::kImageEndpoint, devhost::usb::SetupPacket{}, frame.data(),
      static_cast<uint32_t>(frame.size()), [&](UsbdStatus, uint32_t actual) {
        std::lock_guard<std::mutex> guard(lock);
        got = actual;
        finished = true;
        done.notify_all();
      });
  EXPECT_TRUE(submit(scanner.firmware(), "iss 0"));
  scanner.Submit(t);
  std::unique_lock<std::mutex> guard(lock);
  EXPECT_TRUE(done.wait_for(guard, std::chrono::seconds(60), [&] { return finished; }));
  EXPECT_EQ(got, frame.size());
  return frame;
}

// The frames the IEEE 1394 scanner transmits.
class Receiver : public devhost::ieee1394::IsochTransmitter {
 public:
  void Transmit(uint32_t, const uint8_t* data, uint32_t length) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (frame_.empty()) frame_.assign(data, data + length);
    done_.notify_all();
  }
  std::vector<uint8_t> Wait() {
    std::unique_lock<std::mutex> guard(lock_);
    EXPECT_TRUE(done_.wait_for(guard, std::chrono::seconds(60), [&] { return !frame_.empty(); }));
    return frame_;
  }

 private:
  std::mutex lock_;
  std::condition_variable done_;
  std::vector<uint8_t> frame_;
};

std::vector<uint8_t> ieee1394Frame(const std::string& model, const std::string& serial, uint32_t* width) {
  sim::ScannerConfig config;
  config.model = sim::FindIeee1394Model(model);
  config.serial = serial;
  sim::Ieee1394Scanner scanner(config);
  Receiver receiver;
  scanner.SetTransmitter(&receiver);
  EXPECT_TRUE(submit(scanner.firmware(), "iss 0"));
  std::vector<uint8_t> frame = receiver.Wait();
  scanner.SetTransmitter(nullptr);
  *width = config.model->geometry.width;
  frame.resize(config.model->geometry.FrameSize());
  return frame;
}

// Share of the frame's content (the rows without their last 16 bytes) darker than the platen
// around an object, and the grey-level spread over a coarse grid.
void measure(const std::vector<uint8_t>& frame, uint32_t width, double* object, int* spread) {
  const uint32_t content = width - 16, height = static_cast<uint32_t>(frame.size() / width);
  size_t dark = 0;
  uint8_t lo = 255, hi = 0;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < content; ++x) {
      const uint8_t g = frame[size_t(y) * width + x];
      if (g < sim::scene::kObjectThreshold) ++dark;
      if (x % 7 == 0 && y % 7 == 0) {
        lo = std::min(lo, g);
        hi = std::max(hi, g);
      }
    }
  *object = double(dark) / (double(content) * height);
  *spread = hi - lo;
}

TEST(SimFullFrame, AFingerOnThePlatenShowsInTheWholeSensorsFrame) {
  struct Case {
    const char* what;
    const char* model;
    const char* serial;
    bool ieee1394;
    std::vector<std::string> commands;
  } cases[] = {
      {"USB, its one geometry", "HALVIK_12", "FULL1", false, {"isc ff"}},
      {"USB, the raw sensor mode", "ORVAHALVIK_A", "FULL2", false, {"cam 81", "isc ff"}},
      {"IEEE 1394", "ORVAR7B", "FULL3", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SetScene(c.serial, sim::scene::Kind::kStillFinger);
    uint32_t width = 0;
    const std::vector<uint8_t> frame = c.ieee1394 ? ieee1394Frame(c.model, c.serial, &width)
                                                  : usbFrame(c.model, c.serial, c.commands, &width);
    ASSERT_GT(width, 16u);
    ASSERT_FALSE(frame.empty());
    double object = 0.0;
    int spread = 0;
    measure(frame, width, &object, &spread);
    // A finger of 16 x 24 mm covers about two percent of the sensor, with ridges and valleys.
    EXPECT_GT(object, 0.01);
    EXPECT_GT(spread, 80);
  }
}

}  // namespace
