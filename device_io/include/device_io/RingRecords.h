#pragma once
// What a transport knows of its ring buffers: per buffer the frame last finished in it and the
// request for a frame the driver holds there. The driver fills its requests in the order they
// were given, so a buffer's frame stays whole while a request given before its own is still out;
// once the driver may be at it (its request is the oldest out, or back and not yet taken), the
// buffer holds no finished frame. Not locked: the transport guards it with its own state lock.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "device_io/FrameCount.h"

namespace platform {
class Overlapped;
}

namespace device_io {

class RingRecords {
 public:
  // A new capture over count buffers: none holds a frame of it.
  void Reset(size_t count);
  // The buffer's request for a frame is about to go to the driver, with its completion record
  // (which must stay alive until Finished or EndRun); Started once the driver has it.
  void Queued(uint32_t index, const platform::Overlapped* request);
  void Started(uint32_t index);
  // The buffer's request came back and the transport took frame number frame from it.
  void Finished(uint32_t index, uint64_t frame);
  // The run is over: buffers whose requests it did not take hold no known frame.
  void EndRun();
  // The buffer's record; false when there is no such buffer.
  bool Get(uint32_t index, BufferFrame* record) const;

 private:
  struct Entry {
    BufferFrame record;
    const platform::Overlapped* request = nullptr;
    bool started = false;  // the record is the request's own (before, it tells of the last one)
    uint64_t order = 0;    // when the request was given
  };
  // The request is given or about to be, and not back.
  static bool Out(const Entry& e);
  std::vector<Entry> entries_;
  uint64_t nextOrder_ = 1;
};

}  // namespace device_io
