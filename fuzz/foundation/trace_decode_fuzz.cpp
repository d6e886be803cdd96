// Whatever reaches the listener's mailslot (any process may write to it) must print cleanly.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "trace_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> message(data, data + size);
  trace_listen::DecodeRecord(message, true);
  trace_listen::DecodeRecord(message, false);
  trace_listen::HexOf(message);
  return 0;
}
