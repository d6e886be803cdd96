#pragma once
// A transport that counts the frames its stream has written since its start, and keeps per ring
// buffer the number of the frame last finished in it and whether a write into it is under way: a
// reader learns from the buffer itself which frame it holds, whatever restarts, laps or a stop
// did to the order the buffers were filled in. Kept out of Device, whose slots are fixed.
#include <cstdint>

#include "device_io/Device.h"

namespace device_io {

// What a ring buffer holds. frame: the number (counted from 1 since the stream's start, as
// FramesWritten counts) of the frame last finished in it, 0 for none; writing: a write into it
// may be under way (its bytes are then no finished frame, whatever frame says).
struct BufferFrame {
  uint64_t frame = 0;
  bool writing = false;
};

class FrameCount {
 public:
  // Frames the stream's buffers took since the stream started; only grows while it runs.
  virtual uint64_t FramesWritten(int stream) = 0;
  // The record of one buffer of the stream; false when the stream has no such buffer.
  virtual bool GetBufferFrame(int stream, uint32_t buffer, BufferFrame* record) = 0;

 protected:
  ~FrameCount() = default;
};

}  // namespace device_io
