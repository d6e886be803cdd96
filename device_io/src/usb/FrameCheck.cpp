// The frame check of the base family: the firmware marks every row near its end with the image
// number (byte W-8, low four bits) and the row number (byte W-5, mod 256).
#include <cstring>

#include "TransferState.h"
#include "device_io/Device_Usb.h"

namespace device_io {
namespace {

struct Marks {
  bool good;
  int numberStart;
  int numberEnd;
};

Marks readMarks(const uint8_t* image, uint32_t width, uint32_t height) {
  // Narrower rows have no room for the marks: bad geometry, never a read before the row.
  if (!image || width < 8 || height == 0) return {false, -1, -1};
  const size_t w = width;
  const size_t last = w * height;
  uint8_t a = image[w - 8], b = image[w - 5], c = image[last - 8], d = image[last - 5];
  bool good = (a & 0x0F) == (c & 0x0F) && static_cast<uint8_t>(d - b + 1) == static_cast<uint8_t>(height);
  return {good, a & 0x0F, c & 0x0F};
}

}  // namespace

int Device_Usb::CheckFrame(const uint8_t* image, uint32_t width, uint32_t height) {
  Marks m = readMarks(image, width, height);
  if (m.good) return 0;
  uint32_t pw = state_ ? state_->previousWidth.load() : 0, ph = state_ ? state_->previousHeight.load() : 0;
  UsbDebugPrint(
      "***IMAGE DATA LOST!*** Image size actual (%u x %u), previous (%u x %u), ImgNrStart %d, ImgNrEnd "
      "%d\r\n",
      width, height, pw, ph, m.numberStart, m.numberEnd);
  if (state_) {
    state_->previousWidth = width;
    state_->previousHeight = height;
  }
  return OVUSB_FRAME_CHECK;
}

int Device_Usb::_CheckAndRepairFrame(uint8_t* image, uint32_t width, uint32_t height, const uint8_t* previous,
                                     int limit) {
  Marks m = readMarks(image, width, height);
  _TransferState& s = *state_;
  if (m.good) {
    s.badFrames = 0;
    return 0;
  }
  if (previous && previous != image && width >= 8)
    std::memmove(image, previous, static_cast<size_t>(width) * height);
  int count = ++s.badFrames;
  const bool over = count > limit;
  UsbDebugPrint(over ? "***IMAGE DATA LOST*** (max reached, failed counter: %d) Image size actual (%u x %u), "
                       "previous (%u x %u), ImgNrStart %d, ImgNrEnd %d\r\n"
                     : "***IMAGE DATA LOST*** (try again, failed counter: %d) Image size actual (%u x %u), "
                       "previous (%u x %u), ImgNrStart %d, ImgNrEnd %d\r\n",
                count, width, height, s.previousWidth.load(), s.previousHeight.load(), m.numberStart,
                m.numberEnd);
  s.previousWidth = width;
  s.previousHeight = height;
  return over ? OVUSB_FRAME_CHECK : 0;
}

}  // namespace device_io
