#include "sim/frame_source.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace sim {

FrameSource::FrameSource(const Geometry& geometry, FrameStyle style, uint8_t background)
    : geometry_(geometry), style_(style) {
  if (geometry.width < 8 || geometry.height < 1) throw std::invalid_argument("frame geometry too small");
  row_.assign(geometry.width, background);
  // Mark bytes of a row that are not set per frame stay 0.
  for (uint32_t i = geometry.width - 8; i < geometry.width; ++i) row_[i] = 0;
}

std::string FrameSource::GeometryAnswer() const {
  char text[160];
  std::snprintf(text, sizeof(text), "%u %u %u %u %x %u %d %d", geometry_.width, geometry_.height,
                geometry_.packetSize, geometry_.busSpeed, geometry_.camFeatures, geometry_.frameTime,
                geometry_.offsX, geometry_.offsY);
  return text;
}

void FrameSource::Restart() {
  if (position_ != 0) ++frame_;
  position_ = 0;
}

uint32_t FrameSource::Read(uint8_t* dst, uint32_t cap) {
  const uint64_t frameSize = geometry_.FrameSize();
  const uint32_t w = geometry_.width;
  const uint32_t h = geometry_.height;
  if (position_ == 0) {
    current_ = next_;
    next_ = FrameFault::kNone;
    if (shifted_ && current_ == FrameFault::kNone) current_ = FrameFault::kCorrupt;
    end_ = current_ == FrameFault::kOverflow ? frameSize / 2 : frameSize;
  }
  const bool marks = style_ == FrameStyle::kRowMarks;
  uint64_t n = std::min<uint64_t>(cap, end_ - position_);
  uint64_t done = 0;
  while (done < n) {
    uint64_t at = position_ + done;
    uint32_t row = static_cast<uint32_t>(at / w);
    uint32_t col = static_cast<uint32_t>(at % w);
    uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(w - col, n - done));
    uint8_t* out = dst + done;
    std::memcpy(out, row_.data() + col, k);
    auto mark = [&](uint32_t index, uint8_t value) {
      if (index >= col && index < col + k) out[index - col] = value;
    };
    const bool lastRow = row + 1 == h;
    uint32_t number = frame_;
    uint32_t rowMark = row;
    if (current_ == FrameFault::kLost && lastRow) ++number;
    if (current_ == FrameFault::kCorrupt && lastRow) ++rowMark;
    if (marks) {
      mark(w - 8, static_cast<uint8_t>(number & 0x0F));
      mark(w - 5, static_cast<uint8_t>(rowMark & 0xFF));
    } else if ((current_ == FrameFault::kLost && row == h / 2) ||
               (current_ == FrameFault::kCorrupt && row == 0)) {
      mark(w - 1, 0xFF);
    }
    done += k;
  }
  position_ += n;
  if (position_ == end_) {
    position_ = 0;
    ++frame_;
  }
  return static_cast<uint32_t>(n);
}

}  // namespace sim
