/*
 * Draws colour fills and pictures on a bitmap display by sending 16-bit words over the transport's
 * display stream. Each drawing begins with a header giving its size, continues with a fill word or
 * the pixels, and ends with a page word that alternates between two values. A step that fails ends
 * the drawing, so the page word follows only complete data.
 */
#include <algorithm>
#include <vector>

#include "PartCommand.h"
#include "device/IBitmapDisplay.h"
#include "image/Img24Bit.h"
#include "scanner/EnumNames.h"

namespace ORVA {
namespace {

// The size and fill words carry their operand in the low 12 bits below these codes: a width of 320
// is sent as 0xA140.
constexpr uint16_t kHeader1 = 0x8000, kHeader2 = 0x9000, kWidth = 0xA000, kHeight = 0xB000, kFill = 0xF000;
constexpr uint16_t kPageA = 0xE401, kPageB = 0xE410;

// Low byte first: 0xE401 goes out as 01 E4.
void put(std::vector<uint8_t>& bytes, uint16_t word) {
  bytes.push_back(static_cast<uint8_t>(word & 0xFF));
  bytes.push_back(static_cast<uint8_t>(word >> 8));
}

// Keeps the top 5 bits of each colour, red highest: pure red gives 0x7C00, white 0x7FFF. Bit 15
// stays clear, while the command words all have it set.
uint16_t pixelWord(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<uint16_t>(((red >> 3) << 10) | ((green >> 3) << 5) | (blue >> 3));
}

class BitmapDisplay : public IBitmapDisplay {
 public:
  BitmapDisplay(device_io::Device* transport, const PartSize* size, int32_t configValue)
      : size_(size), configValue_(configValue), transport_(transport) {
    std::vector<uint8_t> page;
    put(page, kPageA);
    send(page);
    parts::Send(transport_, "tsi 1");
  }
  ~BitmapDisplay() override { parts::Send(transport_, "tsi 1"); }

  const PartSize* GetSize() override { return size_; }
  uint16_t GetConfigValue() override { return static_cast<uint16_t>(configValue_); }

  StatusCode Fill(int32_t colour) override {
    const auto c = static_cast<uint32_t>(colour);
    std::vector<uint8_t> bytes;
    header(bytes, static_cast<uint32_t>(size_->width), static_cast<uint32_t>(size_->height));
    // Takes 4 bits per colour, with the lowest byte of the argument placed highest: 0xFF8040
    // becomes 0xF48F.
    put(bytes, static_cast<uint16_t>(kFill | (((c & 0xFF) >> 4) << 8) | (((c >> 8) & 0xFF) >> 4) << 4 |
                                     (((c >> 16) & 0xFF) >> 4)));
    return picture(bytes);
  }

  StatusCode ShowImage(const Img24Bit& image) override {
    // A larger image is cropped to the display and a smaller one keeps its size; nothing is
    // scaled.
    const int32_t w = std::min(size_->width, image.GetWidth());
    const int32_t h = std::min(size_->height, image.GetHeight());
    // A width or height of zero is allowed: header and page word are sent, and the empty pixel
    // block is skipped.
    if (w < 0 || h < 0 || (w > 0 && h > 0 && !image.GetLinePtr())) return ERR_INVALID_PARAM_VALUE;
    std::vector<uint8_t> head;
    header(head, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    StatusCode code = send(head);
    if (code != STATUS_OK) return code;
    // The display takes the last row first.
    std::vector<uint8_t> pixels;
    pixels.reserve(static_cast<size_t>(w) * static_cast<size_t>(h) * 2);
    for (int32_t y = h - 1; y >= 0; --y) {
      const uint8_t* row = image.GetLine(y);
      // Image lines hold three bytes per pixel in the order blue, green, red.
      for (int32_t x = 0; x < w; ++x) put(pixels, pixelWord(row[3 * x + 2], row[3 * x + 1], row[3 * x]));
    }
    if ((code = send(pixels)) != STATUS_OK) return code;
    return page();
  }

 private:
  static void header(std::vector<uint8_t>& bytes, uint32_t width, uint32_t height) {
    put(bytes, kHeader1);
    put(bytes, kHeader2);
    // The mask keeps an oversized value out of the command bits.
    put(bytes, static_cast<uint16_t>(kWidth | (width & 0xFFF)));
    put(bytes, static_cast<uint16_t>(kHeight | (height & 0xFFF)));
  }
  StatusCode picture(const std::vector<uint8_t>& bytes) {
    StatusCode code = send(bytes);
    return code != STATUS_OK ? code : page();
  }
  StatusCode page() {
    std::vector<uint8_t> bytes;
    put(bytes, toggle_ ? kPageB : kPageA);
    StatusCode code = send(bytes);
    // Switches only after success, so a page word that failed is used again for the next drawing.
    if (code == STATUS_OK) toggle_ = !toggle_;
    return code;
  }
  // The transport's own result; a send that moved fewer bytes than asked is a failure too.
  StatusCode send(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return STATUS_OK;
    uint32_t sent = 0;
    int result = transport_->SendBuffer(kBitmapDisplayStream, bytes.data(),
                                        static_cast<uint32_t>(bytes.size()), &sent);
    if (result != 0) return result;
    return sent == bytes.size() ? STATUS_OK : ERR_DEVICE_IO;
  }

  // Not owned, and read on later calls, so it must outlive the display, as must the transport.
  const PartSize* size_;
  int32_t configValue_;
  device_io::Device* transport_;
  bool toggle_ = false;
};

}  // namespace

IBitmapDisplay* CreateBitmapDisplay(device_io::Device* transport, int32_t displayType, const PartSize* size,
                                    int32_t configValue) {
  if (displayType != DISPLAY_BITMAP || !transport || !size) return nullptr;
  return new BitmapDisplay(transport, size, configValue);
}

}  // namespace ORVA
