#pragma once
// What a frame judgement reads of a transport's image ring.
#include <cstdint>

#include "device_io/Device.h"

namespace capture_check {

class RingView {
 public:
  virtual ~RingView() = default;
  // The buffer the transport fills next: its count of completed frames modulo the ring; -1 when
  // it has none.
  virtual int NextBuffer() = 0;
  virtual const uint8_t* Buffer(int index) = 0;
};

// The ring of one stream of a transport.
class DeviceRing : public RingView {
 public:
  DeviceRing(device_io::Device& device, int stream) : device_(device), stream_(stream) {}
  int NextBuffer() override;
  const uint8_t* Buffer(int index) override;

 private:
  device_io::Device& device_;
  int stream_;
};

}  // namespace capture_check
