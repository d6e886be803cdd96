#include "platform/debug_output.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace platform {

bool DebugOutputEnabled() {
  const char* v = std::getenv("ORVA_DEBUG_OUTPUT");
  return v && *v && std::strcmp(v, "0") != 0;
}

void OutputDebugString(const std::string& text) {
  if (!DebugOutputEnabled()) return;
  // One write per message so lines of several threads do not interleave.
  std::string line = text;
  if (line.empty() || line.back() != '\n') line += '\n';
  ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

}  // namespace platform
