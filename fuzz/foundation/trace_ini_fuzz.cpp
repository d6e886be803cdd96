// "TTrace.ini" is a file anyone may edit: any content configures a channel or leaves the defaults.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/CInitTTrace.h"
#include "foundation/TraceChannel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    char dir[] = "/tmp/orva-fuzz-ini-XXXXXX";
    const char* made = mkdtemp(dir);
    // Static, since the captureless exit handler below needs it; built before that handler is
    // registered, so it is still alive when the handler runs. A null from mkdtemp becomes an empty
    // string and aborts.
    static std::string root = made ? made : "";
    if (root.empty()) std::abort();
    setenv("ORVA_RUNTIME_DIR", (root + "/run").c_str(), 1);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(root, ec);
    });
    return root + "/TTrace.ini";
  }();
  // Mode "wb" truncates, so a short input keeps no tail of a longer one before it.
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  TraceChannel channel;
  CInitTTrace(std::wstring(path.begin(), path.end()), channel, L"ORVA_Device", L"", L"", 83);
  return 0;
}
