// A scanner's state file is read back from the runtime folder: the parser refuses or reads it,
// and what it reads formats back to text it reads the same way.
#include <cstdlib>
#include <string>

#include "sim/state_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto state = sim::ParseState(text, &error);
  if (!state) return 0;
  auto again = sim::ParseState(sim::FormatState(*state), &error);
  if (!again || *again != *state) std::abort();
  return 0;
}
