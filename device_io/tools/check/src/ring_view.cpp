/*
 * Presents one device stream as a ring, asking the device afresh on each call.
 */
#include "capture_check/ring_view.h"

namespace capture_check {

int DeviceRing::NextBuffer() {
  const uint32_t next = device_.GetActualImage(stream_);
  const int32_t count = device_.GetBufferCount(stream_);
  // On -1 FrameEnded returns without judging.
  return count > 0 && next < static_cast<uint32_t>(count) ? static_cast<int>(next) : -1;
}

const uint8_t* DeviceRing::Buffer(int index) {
  return device_.GetBuffer(stream_, static_cast<uint16_t>(index));
}

}  // namespace capture_check
