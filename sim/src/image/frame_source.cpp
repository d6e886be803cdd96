/*
 * Serves simulated camera frames as bytes that the caller pulls piece by piece. The first Read of
 * a frame builds it whole in one buffer, from the producer or as plain background, and applies the
 * pending fault; later calls copy on from there. Position, end and frame number carry over between
 * calls.
 */
#include "sim/frame_source.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "sim/scene_generator.h"

namespace sim {

std::string GeometryAnswerOf(const Geometry& g) {
  char text[160];
  std::snprintf(text, sizeof(text), "%u %u %u %u %x %u %d %d", g.width, g.height, g.packetSize, g.busSpeed,
                g.camFeatures, g.frameTime, g.offsX, g.offsY);
  return text;
}

FrameSource::FrameSource(const Geometry& geometry, FrameStyle style, uint8_t background)
    : geometry_(geometry), style_(style), background_(background) {
  // Each row ends in eight zeroed bytes and the last row is found by height - 1, so smaller sizes
  // would underflow.
  if (geometry.width < 8 || geometry.height < 1) throw std::invalid_argument("frame geometry too small");
}

void TouchedCapacity(std::vector<uint8_t>& v, uint64_t bytes) {
  if (v.capacity() >= bytes) return;
  std::vector<uint8_t> room;
  room.reserve(bytes);
  // Resizing writes every byte, so the memory is touched now; the assign then restores the old
  // contents within that capacity.
  room.resize(bytes);
  room.assign(v.begin(), v.end());
  v.swap(room);
}

void FrameSource::Reserve(uint64_t bytes) {
  TouchedCapacity(data_, bytes);
}

void FrameSource::Restart() {
  // A frame broken off midway uses up its number.
  if (position_ != 0) ++frame_;
  position_ = 0;
}

void FrameSource::startFrame() {
  if (producer_) {
    Geometry g = producer_(frame_, data_);
    // A producer that made no usable frame leaves the last geometry in place.
    if (g.width >= 8 && g.height >= 1 && data_.size() == g.FrameSize()) geometry_ = g;
  }
  const uint64_t size = geometry_.FrameSize();
  if (!producer_ || data_.size() != size) {
    data_.assign(size, background_);
    for (uint32_t y = 0; y < geometry_.height; ++y)
      std::memset(data_.data() + size_t(y) * geometry_.width + geometry_.width - 8, 0, 8);
    if (style_ == FrameStyle::kRowMarks)
      scene::WriteRowMarks(data_.data(), geometry_.width, geometry_.height, frame_);
  }
  // A pending fault hits one frame only; shifted_ turns each otherwise faultless frame corrupt.
  current_ = next_;
  next_ = FrameFault::kNone;
  if (shifted_ && current_ == FrameFault::kNone) current_ = FrameFault::kCorrupt;
  // An overflow ends the frame at half its bytes, and the following Read starts a new one.
  end_ = current_ == FrameFault::kOverflow ? size / 2 : size;
  // The damage a fault does to the marks, on the frame as it leaves.
  const uint32_t w = geometry_.width, h = geometry_.height;
  uint8_t* lastRow = data_.data() + size_t(h - 1) * w;
  if (style_ == FrameStyle::kRowMarks) {
    if (current_ == FrameFault::kLost) lastRow[w - 8] = static_cast<uint8_t>((frame_ + 1) & 0x0F);
    if (current_ == FrameFault::kCorrupt) lastRow[w - 5] = static_cast<uint8_t>(lastRow[w - 5] + 1);
  } else if (current_ == FrameFault::kLost) {
    data_[size_t(h / 2) * w + w - 1] = 0xFF;
  } else if (current_ == FrameFault::kCorrupt) {
    data_[w - 1] = 0xFF;
  }
}

uint32_t FrameSource::Read(uint8_t* dst, uint32_t cap) {
  if (position_ == 0) startFrame();
  // A read never crosses a frame end: with 1000 bytes and a cap of 600, calls return 600, then
  // 400.
  const uint64_t n = std::min<uint64_t>(cap, end_ - position_);
  std::memcpy(dst, data_.data() + position_, n);
  position_ += n;
  if (position_ == end_) {
    position_ = 0;
    ++frame_;
  }
  return static_cast<uint32_t>(n);
}

}  // namespace sim
