/*
 * Turns a byte stream into the picture on the display and keeps a PNG copy of it. Feed joins bytes
 * into 16-bit words and hands each to word(), which steps through header, size and body while
 * drawing into drawn_. A page word after a complete body makes show() swap that buffer into
 * shown_, which Pixel reads. Feed holds lock_ throughout, so word() and show() run under it and
 * must not take it again.
 */
#include <algorithm>
#include <cstdio>
#include <memory>

#include "image/Img24Bit.h"
#include "platform/runtime_dir.h"
#include "sim/ui_state.h"

namespace sim {
namespace {

constexpr uint16_t kPageA = 0xE401, kPageB = 0xE410;

// Repeats the top bits in the low ones so the full range is reached: 31 gives 255, 16 gives 132.
uint8_t five(uint32_t v) {
  return static_cast<uint8_t>((v << 3) | (v >> 2));
}
uint8_t four(uint32_t v) {
  return static_cast<uint8_t>(v * 17);
}

}  // namespace

std::string DisplayPicturePath(const std::string& usbSerial) {
  return platform::RuntimeSubDir("sim") + "/display-" + usbSerial + ".png";
}

Framebuffer::Framebuffer() : shown_(static_cast<size_t>(kWidth) * kHeight * 3, 0) {}

void Framebuffer::SetOutput(const std::string& pngPath) {
  std::lock_guard<std::mutex> guard(lock_);
  output_ = pngPath;
}
std::string Framebuffer::Output() const {
  std::lock_guard<std::mutex> guard(lock_);
  return output_;
}

std::array<uint8_t, 3> Framebuffer::Pixel(int x, int y) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return {0, 0, 0};
  const uint8_t* p = &shown_[(static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 3];
  return {p[0], p[1], p[2]};
}
int Framebuffer::Pictures() const {
  std::lock_guard<std::mutex> guard(lock_);
  return pictures_;
}
uint16_t Framebuffer::LastPage() const {
  std::lock_guard<std::mutex> guard(lock_);
  return lastPage_;
}

void Framebuffer::Feed(const uint8_t* data, size_t length) {
  std::lock_guard<std::mutex> guard(lock_);
  for (size_t i = 0; i < length; ++i) {
    // The low byte comes first, and an unpaired one waits here for the next call: 0x01 then 0xE4
    // makes 0xE401.
    if (!haveOdd_) {
      odd_ = data[i];
      haveOdd_ = true;
      continue;
    }
    haveOdd_ = false;
    word(static_cast<uint16_t>(odd_ | data[i] << 8));
  }
}

// Header words, then a fill word or the pixel words (last row first), then the page word that
// shows the picture. A word out of place starts over with the next header.
void Framebuffer::word(uint16_t w) {
  // Tested before the stage, so a page word ends whatever is under way; an incomplete picture is
  // dropped and shown_ stays as it was.
  if (w == kPageA || w == kPageB) {
    lastPage_ = w;
    if (stage_ == Stage::Body && complete_) show();
    stage_ = Stage::Idle;
    return;
  }
  switch (stage_) {
    case Stage::Idle:
      if (w == 0x8000) stage_ = Stage::Header2;
      return;
    case Stage::Header2:
      stage_ = w == 0x9000 ? Stage::Width : Stage::Idle;
      return;
    case Stage::Width:
      if ((w & 0xF000) != 0xA000) {
        stage_ = Stage::Idle;
        return;
      }
      width_ = std::min<int>(w & 0xFFF, kWidth);
      stage_ = Stage::Height;
      return;
    case Stage::Height:
      if ((w & 0xF000) != 0xB000) {
        stage_ = Stage::Idle;
        return;
      }
      height_ = std::min<int>(w & 0xFFF, kHeight);
      // Starting from the picture on show keeps the area outside a smaller new one unchanged.
      drawn_ = shown_;
      pixels_ = 0;
      // An empty picture has no body to wait for, and being complete at once keeps the division by
      // width_ below from seeing zero.
      complete_ = width_ == 0 || height_ == 0;
      stage_ = Stage::Body;
      return;
    case Stage::Body: {
      if (complete_) return;
      // Only the first body word can be a fill, with four bits per channel: 0xFF00 paints the area
      // pure red.
      if ((w & 0xF000) == 0xF000 && pixels_ == 0) {
        for (int y = 0; y < height_; ++y)
          for (int x = 0; x < width_; ++x) {
            uint8_t* p = &drawn_[(static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 3];
            p[0] = four((w >> 8) & 0xF);
            p[1] = four((w >> 4) & 0xF);
            p[2] = four(w & 0xF);
          }
        complete_ = true;
        return;
      }
      // Rows arrive bottom up: with width 4 and height 10, pixel 5 lands in row 8, column 1.
      const size_t row = static_cast<size_t>(height_ - 1) - pixels_ / static_cast<size_t>(width_);
      const size_t column = pixels_ % static_cast<size_t>(width_);
      uint8_t* p = &drawn_[(row * kWidth + column) * 3];
      p[0] = five((w >> 10) & 0x1F);
      p[1] = five((w >> 5) & 0x1F);
      p[2] = five(w & 0x1F);
      complete_ = ++pixels_ == static_cast<size_t>(width_) * static_cast<size_t>(height_);
      return;
    }
  }
}

void Framebuffer::show() {
  // The old picture left in drawn_ does no harm, since the next header copies shown_ over it.
  shown_.swap(drawn_);
  ++pictures_;
  if (output_.empty()) return;
  Img24Bit image;
  if (image.Alloc(kWidth, kHeight, false) != 0) return;
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* line = image.GetLine(y);
    const uint8_t* src = &shown_[static_cast<size_t>(y) * kWidth * 3];
    for (int x = 0; x < kWidth; ++x) {
      line[3 * x] = src[3 * x + 2];
      line[3 * x + 1] = src[3 * x + 1];
      line[3 * x + 2] = src[3 * x];
    }
  }
  const std::string temporary = output_ + ".part";
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(temporary.c_str(), "wb"), std::fclose);
  if (!file) return;
  bool saved = image.SavePNG(file.get()) == 0;
  // Closing flushes what is still buffered, so it has to come before the rename.
  file.reset();
  // Readers never see half a file.
  if (!saved || std::rename(temporary.c_str(), output_.c_str()) != 0) std::remove(temporary.c_str());
}

}  // namespace sim
