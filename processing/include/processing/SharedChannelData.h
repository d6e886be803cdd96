#pragma once
// Data a channel shares with its processing steps. The channel owns each object; steps keep a
// pointer only.
#include <atomic>
#include <cstdint>

#include "image/Img8Bit.h"

namespace ORVA {

class SharedChannelData {
 public:
  virtual ~SharedChannelData() = default;
};

// The host-side background correction: the channel averages empty-platen frames into
// background; the background-and-LUT step applies it.
class SharedChannelDataBackCorr : public SharedChannelData {
 public:
  static constexpr int32_t kStateOff = 0;         // images pass through
  static constexpr int32_t kStateCorrect = 1;     // divide by background, then the LUT
  static constexpr int32_t kStateBackground = 2;  // deliver background itself (dirt check)

  SharedChannelDataBackCorr() = default;
  ~SharedChannelDataBackCorr() override = default;

  // Switched by the channel's callers while the capture worker reads it.
  std::atomic<int32_t> state{kStateOff};
  Img8Bit background;
  // Millisecond tick at which background was last replaced; 0 at construction.
  uint32_t timestamp = 0;
};

}  // namespace ORVA
