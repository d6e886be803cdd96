// Mailslot paths come from settings files (the trace host): any text must parse or be refused,
// and a parsed name must stay one file name inside the runtime folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/mailslot.h"
#include "platform/runtime_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path(reinterpret_cast<const char*>(data), size);
  std::string host, name;
  if (!platform::ParseMailslotPath(path, &host, &name)) return 0;
  if (host.empty() || name.empty()) std::abort();
  if (path != "\\\\" + host + "\\" + path.substr(3 + host.size(), 8) + "\\" + name) std::abort();
  std::string escaped = platform::EscapeObjectName(name);
  if (escaped.find('/') != std::string::npos || escaped == "." || escaped == "..") std::abort();
  return 0;
}
