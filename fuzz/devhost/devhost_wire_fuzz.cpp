// The daemon's message decoder meets whatever a client sends: it refuses or decodes, and what it
// decodes encodes back to the same bytes.
#include <cstdlib>
#include <cstring>

#include "platform/devhost_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto m = platform::devwire::Decode(data, size);
  if (!m) return 0;
  std::vector<uint8_t> again = platform::devwire::Encode(*m);
  if (again.size() != size || std::memcmp(again.data(), data, size) != 0) std::abort();
  return 0;
}
