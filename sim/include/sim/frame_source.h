#pragma once
// The image source on the scanner's bulk IN endpoint: a stream of whole frames, each made by a
// producer as it starts (the sensor's frame pipeline), with the faults a frame can meet on its way
// out. Without a producer the frames are a flat background with the base family's row marks: byte
// W-8 holds the frame number in its low four bits, byte W-5 the row number (mod 256); the second
// family sends no marks. The last bytes of every row are 0 in both.
#include <cstdint>
#include <functional>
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

// The eight values of the geometry answer, as "%d %d %d %d %x %d %d %d" reads them.
std::string GeometryAnswerOf(const Geometry& geometry);

enum class FrameStyle : uint8_t { kRowMarks, kZeroEnds };

// What can go wrong with one frame on its way out of the sensor.
enum class FrameFault : uint8_t {
  kNone,
  kLost,      // data lost inside the frame: its end belongs to the next one (image number, or the
              // middle row's end byte, no longer fits)
  kCorrupt,   // the row marks are damaged (row count, or the first row's end byte)
  kOverflow,  // the scanner's buffer overflowed: the frame ends after half its bytes
};

// Gives v room for bytes without changing its content, the memory touched.
void TouchedCapacity(std::vector<uint8_t>& v, uint64_t bytes);

class FrameSource {
 public:
  // Makes the frame with this number into `frame` and returns its geometry (width at least 8,
  // height at least 1); `frame` is resized to the geometry's size.
  using Producer = std::function<Geometry(uint32_t frameNumber, std::vector<uint8_t>& frame)>;

  // Width must be at least 8 (the marks) and height at least 1.
  explicit FrameSource(const Geometry& geometry, FrameStyle style = FrameStyle::kRowMarks,
                       uint8_t background = 0xF0);

  // Keeps room for frames of up to bytes, its memory touched now: the first frame of a larger mode
  // then costs no time for fresh memory while the host waits for it.
  void Reserve(uint64_t bytes);
  // Frames from the next frame start on come from the producer.
  void SetProducer(Producer producer) { producer_ = std::move(producer); }
  // Geometry of the frame on its way, or of the next one at a frame start.
  const Geometry& geometry() const { return geometry_; }
  FrameStyle style() const { return style_; }
  std::string GeometryAnswer() const { return GeometryAnswerOf(geometry_); }

  // The next byte delivered is the first of a new frame.
  void Restart();
  bool AtFrameStart() const { return position_ == 0; }
  // The frame that starts next carries this fault (only taken at a frame start).
  void SetNextFrameFault(FrameFault fault) { next_ = fault; }
  // Every frame from the next on comes shifted (damaged marks) while set: the sensor's mode and
  // register 0 disagree.
  void SetShifted(bool shifted) { shifted_ = shifted; }
  // Skips frame numbers (a source that starts later in its count).
  void DropFrames(uint32_t frames) { frame_ += frames; }
  // Up to cap next bytes of the stream, never past the end of the current frame (the scanner
  // ends a transfer at a frame's end); returns the count.
  uint32_t Read(uint8_t* dst, uint32_t cap);
  // Number of the frame the next byte belongs to (counts whole frames since the start).
  uint32_t FrameNumber() const { return frame_; }

 private:
  void startFrame();

  Geometry geometry_;
  FrameStyle style_;
  uint8_t background_;
  Producer producer_;
  std::vector<uint8_t> data_;  // the current frame as the sensor made it
  uint64_t position_ = 0;      // within the current frame
  uint64_t end_ = 0;           // bytes of the current frame
  uint32_t frame_ = 0;
  FrameFault next_ = FrameFault::kNone;
  FrameFault current_ = FrameFault::kNone;
  bool shifted_ = false;
};

}  // namespace sim
