#pragma once
// A transport that counts the frames its stream has written since its start, beside the buffer of
// the last one: a reader that slept through whole laps of the ring learns how many frames came.
// Kept out of Device, whose slots are fixed.
#include <cstdint>

#include "device_io/Device.h"

namespace device_io {

class FrameCount {
 public:
  // Frames the stream's buffers took since the stream started; only grows while it runs.
  virtual uint64_t FramesWritten(int stream) = 0;

 protected:
  ~FrameCount() = default;
};

// The transport's count, or false when it keeps none.
inline bool FramesWritten(Device& device, int stream, uint64_t* count) {
  auto* counting = dynamic_cast<FrameCount*>(&device);
  if (!counting) return false;
  *count = counting->FramesWritten(stream);
  return true;
}

}  // namespace device_io
