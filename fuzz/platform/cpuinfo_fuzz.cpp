// The processor description parser over arbitrary cpuinfo text.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/processor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    // The process id keeps fuzz processes running side by side from overwriting each other's file.
    std::string p = "/tmp/orva-cpuinfo-fuzz-" + std::to_string(getpid());
    setenv("ORVA_CPUINFO_FILE", p.c_str(), 1);
    // A captureless handler cannot reach the local p, so it takes the path back from the
    // environment.
    std::atexit([] { unlink(std::getenv("ORVA_CPUINFO_FILE")); });
    return p;
  }();
  {
    // The enclosing block closes the stream, which flushes the bytes to the file before the calls
    // below.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::string v;
  for (const char* name :
       {platform::kProcessorNameValue, platform::kProcessorVendorValue, platform::kProcessorIdentifierValue})
    platform::GetProcessorValue(name, &v);
  uint32_t mhz = 0;
  platform::GetProcessorMHz(&mhz);
  return 0;
}
