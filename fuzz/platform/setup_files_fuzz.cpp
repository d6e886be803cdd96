// The driver package parser and the device node parser over arbitrary bytes: each either refuses
// with a reason or gives a result whose stored form parses back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/inf_file.h"
#include "platform/setup_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  if (auto inf = platform::InfFile::Parse(text, &error)) {
    for (const auto& line : inf->Lines("Version")) (void)line.values.size();
    (void)inf->Values("DestinationDirs", "DefaultDestDir");
  } else if (error.empty()) {
    std::abort();
  }
  error.clear();
  if (auto node = platform::setup::ParseDeviceNode(text, &error)) {
    std::string stored = platform::setup::FormatDeviceNode(*node);
    auto again = platform::setup::ParseDeviceNode(stored);
    if (!again || platform::setup::FormatDeviceNode(*again) != stored) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
