// The frame checks of the IEEE 1394 capture: the firmware marks every row near its end with the
// image number (byte W-8, low four bits) and the row number (byte W-5, mod 256).
#include <atomic>
#include <cstring>

#include "FrameCheck1394.h"
#include "foundation/TTrace.h"

namespace device_io {

namespace {

// Bad frames in a row, over every scanner of this layer.
std::atomic<int> g_badFrames{0};

struct Marks {
  bool good;
  int numberStart;
  int numberEnd;
};

Marks readMarks(const uint8_t* image, uint32_t width, uint32_t height) {
  if (!image || width < 8 || height == 0) return {false, -1, -1};
  const size_t w = width, last = w * height;
  uint8_t a = image[w - 8], b = image[w - 5], c = image[last - 8], d = image[last - 5];
  bool good = (a & 0x0F) == (c & 0x0F) && static_cast<uint8_t>(d - b + 1) == static_cast<uint8_t>(height);
  return {good, a & 0x0F, c & 0x0F};
}

}  // namespace

int OV1394_CheckFrame(OV1394_Context* c, const uint8_t* image, uint32_t width, uint32_t height) {
  Marks m = readMarks(image, width, height);
  if (m.good) return 1;
  TTracePrintf(
      "***IMAGE DATA LOST!*** Image size actual (%d x %d), previous (%d x %d), ImgNrStart %d, ImgNrEnd "
      "%d\r\n",
      width, height, c->previousWidth.load(), c->previousHeight.load(), m.numberStart, m.numberEnd);
  c->previousWidth = width;
  c->previousHeight = height;
  return 0;
}

int OV1394_CheckAndRepairFrame(OV1394_Context* c, uint8_t* image, uint32_t width, uint32_t height,
                               const uint8_t* previous, int limit) {
  Marks m = readMarks(image, width, height);
  if (m.good) {
    g_badFrames = 0;
    return 1;
  }
  if (previous && previous != image && width >= 8) std::memmove(image, previous, size_t(width) * height);
  const int count = ++g_badFrames;
  const bool over = count > limit;
  TTracePrintf(over ? "***IMAGE DATA LOST!*** (max reached, failed counter: %d) Image size actual (%d x %d), "
                      "previous (%d x %d), ImgNrStart %d, ImgNrEnd %d\r\n"
                    : "***IMAGE DATA LOST!*** (try again, failed counter: %d) Image size actual (%d x %d), "
                      "previous (%d x %d), ImgNrStart %d, ImgNrEnd %d\r\n",
               count, width, height, c->previousWidth.load(), c->previousHeight.load(), m.numberStart,
               m.numberEnd);
  c->previousWidth = width;
  c->previousHeight = height;
  return over ? 0 : 1;
}

}  // namespace device_io
