// The frame checks of both families, the repair of bad frames, and the bounds of the waits.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device_io/Device_Usb.h"
#include "device_io/Device_Usb_Us.h"
#include "sim/frame_source.h"
#include "sim_chain.h"

namespace {

using device_io::Device_Usb;
using device_io::Device_Usb_Us;

// One whole frame from the simulator's source.
std::vector<uint8_t> frame(uint32_t width, uint32_t height,
                           sim::FrameStyle style = sim::FrameStyle::kRowMarks,
                           sim::FrameFault fault = sim::FrameFault::kNone, uint32_t skipFrames = 0) {
  sim::Geometry g;
  g.width = width;
  g.height = height;
  sim::FrameSource source(g, style);
  source.DropFrames(skipFrames);
  source.SetNextFrameFault(fault);
  std::vector<uint8_t> f(g.FrameSize());
  size_t at = 0;
  while (at < f.size()) at += source.Read(f.data() + at, 4096);
  return f;
}

const char kClosedPath[] = "\\\\?\\usb#vid_7a2e&pid_0103#none#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

TEST(FrameCheck, BaseFamilyRowMarks) {
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    uint32_t width, height;
    int result;
  };
  std::vector<uint8_t> numberOff = frame(64, 300), rowsOff = frame(64, 300), narrow(7 * 4, 0);
  numberOff[64 * 300 - 8] ^= 0x01;  // the last row carries another image number
  rowsOff[64 * 300 - 5] += 1;       // one row too many
  Case cases[] = {
      {"good", frame(64, 300), 64, 300, 0},
      {"good, 3008 x 2208, image 13",
       frame(3008, 2208, sim::FrameStyle::kRowMarks, sim::FrameFault::kNone, 13), 3008, 2208, 0},
      {"good, 256 rows: the count wraps", frame(8, 256), 8, 256, 0},
      {"wrong image number", numberOff, 64, 300, device_io::OVUSB_FRAME_CHECK},
      {"wrong row count", rowsOff, 64, 300, device_io::OVUSB_FRAME_CHECK},
      {"lost data from the source", frame(64, 300, sim::FrameStyle::kRowMarks, sim::FrameFault::kLost), 64,
       300, device_io::OVUSB_FRAME_CHECK},
      {"corrupt marks from the source", frame(64, 300, sim::FrameStyle::kRowMarks, sim::FrameFault::kCorrupt),
       64, 300, device_io::OVUSB_FRAME_CHECK},
      // Marks cannot sit before the row: bad geometry, never a read outside the image.
      {"width under 8", narrow, 7, 4, device_io::OVUSB_FRAME_CHECK},
      {"width 0", narrow, 0, 4, device_io::OVUSB_FRAME_CHECK},
      {"height 0", frame(64, 1), 64, 0, device_io::OVUSB_FRAME_CHECK},
  };
  Device_Usb device(kClosedPath);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.result, device.CheckFrame(c.image.data(), c.width, c.height));
  }
}

TEST(FrameCheck, SecondFamilyZeroEndBytes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    uint32_t width, height;
    int good;
  };
  const auto zeroEnds = sim::FrameStyle::kZeroEnds;
  std::vector<uint8_t> lastRowSet = frame(64, 300, zeroEnds);
  lastRowSet.back() = 0x44;  // only the first and the middle row count
  Case cases[] = {
      {"good", frame(64, 300, zeroEnds), 64, 300, 1},
      {"good, one row", frame(8, 1, zeroEnds), 8, 1, 1},
      {"last row's end byte is not looked at", lastRowSet, 64, 300, 1},
      {"middle row's end byte set", frame(64, 300, zeroEnds, sim::FrameFault::kLost), 64, 300, 0},
      {"first row's end byte set", frame(64, 300, zeroEnds, sim::FrameFault::kCorrupt), 64, 300, 0},
      {"width under 8", std::vector<uint8_t>(28, 0), 7, 4, 0},
  };
  Device_Usb_Us device(kClosedPath);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.good, device.CheckFrame(c.image.data(), c.width, c.height));
  }
}

TEST(FrameCheck, WaitBounds) {
  struct Case {
    uint32_t count;
    int32_t frameTime;
    int frameEnd, sequenceEnd;
  } cases[] = {
      {1, 8, 50, 5050},                             // 5 x 8 and 3 x 8 are raised to 50
      {4, 10, 50, 5120},                            // 4 x 10 x 3
      {10, 40, 200, 6200},                          // 5 x 40; 10 x 40 x 3 + 5000
      {4, 0, 50, 5050},                             // no frame time: the minimum
      {4, -5, 50, 5050},                            // a negative frame time from a broken answer
      {65535, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},  // no overflow: the longest wait
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " x " << c.frameTime);
    EXPECT_EQ(c.frameEnd, Device_Usb::FrameEndTimeoutMs(c.frameTime));
    EXPECT_EQ(c.sequenceEnd, Device_Usb::SequenceEndTimeoutMs(c.count, c.frameTime));
  }
}

// The repair of bad frames, which needs an open transport for its counters.
class RepairProbe : public Device_Usb {
 public:
  using Device_Usb::_CheckAndRepairFrame;
  using Device_Usb::Device_Usb;
};

class FrameRepair : public capture_test::SimChain {};

TEST_F(FrameRepair, BadFramesAreReplacedAndOnlyMoreThanTenInARowFailPerTransport) {
  std::string path = Plug("HALVIK_12", "REP1");
  RepairProbe first(path), second(path);
  ASSERT_EQ(0, first.Init());
  ASSERT_EQ(0, second.Init());
  const std::vector<uint8_t> good = frame(64, 40);
  const std::vector<uint8_t> bad = frame(64, 40, sim::FrameStyle::kRowMarks, sim::FrameFault::kLost, 3);
  auto check = [&](RepairProbe& device, const std::vector<uint8_t>& image) {
    std::vector<uint8_t> copy = image;
    int result = device._CheckAndRepairFrame(copy.data(), 64, 40, good.data(), Device_Usb::kBadFrameLimit);
    EXPECT_EQ(good, copy) << "a bad frame is replaced by the previous one, a good one stays";
    return result;
  };
  for (int i = 1; i <= Device_Usb::kBadFrameLimit; ++i) EXPECT_EQ(0, check(first, bad)) << "bad frame " << i;
  // Another transport's frames neither add to nor reset this one's count.
  EXPECT_EQ(0, check(second, bad));
  EXPECT_EQ(0, check(second, good));
  EXPECT_EQ(device_io::OVUSB_FRAME_CHECK, check(first, bad));
  EXPECT_EQ(device_io::OVUSB_FRAME_CHECK, check(first, bad));
  EXPECT_EQ(0, check(first, good));
  EXPECT_EQ(0, check(first, bad));
  EXPECT_EQ(0, first.Exit());
  EXPECT_EQ(0, second.Exit());
}

}  // namespace
