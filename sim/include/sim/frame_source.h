#pragma once
// The image source on the scanner's bulk IN endpoint: a stream of frames of the geometry that
// "isc ff" reports. Every row carries the marks the host checks near its end: byte W-8 holds the
// frame number in its low four bits, byte W-5 the row number (mod 256), and the last byte of
// every row is 0.
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct Geometry {
  uint32_t width = 3008;  // pixels = bytes per row
  uint32_t height = 2208;
  uint32_t packetSize = 512;
  uint32_t busSpeed = 0;
  uint32_t camFeatures = 0;
  uint32_t frameTime = 8;  // ms per frame
  int32_t offsX = 0;
  int32_t offsY = 0;
  uint64_t FrameSize() const { return uint64_t(width) * height; }
};

class FrameSource {
 public:
  // Width must be at least 8 (the marks) and height at least 1.
  explicit FrameSource(const Geometry& geometry, uint8_t background = 0xF0);

  const Geometry& geometry() const { return geometry_; }
  // The eight values of the geometry answer, as "%d %d %d %d %x %d %d %d" reads them.
  std::string GeometryAnswer() const;

  // The next byte delivered is the first of a new frame.
  void Restart();
  // Up to cap next bytes of the stream, never past the end of the current frame (the scanner
  // ends a transfer at a frame's end); returns the count.
  uint32_t Read(uint8_t* dst, uint32_t cap);
  // Number of the frame the next byte belongs to (counts whole frames since the start).
  uint32_t FrameNumber() const { return frame_; }

 private:
  Geometry geometry_;
  std::vector<uint8_t> row_;  // one row without its marks
  uint64_t position_ = 0;     // within the current frame
  uint32_t frame_ = 0;
};

}  // namespace sim
