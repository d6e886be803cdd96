// A firmware package is a file anyone may hand the updater: any content gives a package or a
// refusal, in time and memory that follow from the file's own size.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QSettings>

#include "firmware_updater/FirmwarePackage.h"
#include "firmware_updater/PackageLookup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string root = [] {
    char dir[] = "/tmp/orva-fuzz-package-XXXXXX";
    const char* made = mkdtemp(dir);
    if (!made) std::abort();
    static std::string kept = made;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(kept, ec);
    });
    return kept;
  }();
  // One path for every input, so that nothing of one input outlives it (see the end).
  static const std::string path = root + "/package.fwu";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  {
    PackageLookup lookup(QString::fromStdString(path));
    unsigned major = 0, minor = 0;
    ParseMinimumVersion(lookup.Text("TOC/MINAPPVER").value_or(QString()).toStdString(), &major, &minor);
    FirmwarePackage package;
    if (ReadFirmwarePackage(QString::fromStdString(root), lookup, &package)) {
      // Every entry the reader made stands for lines of the file.
      size_t files = 0;
      for (const auto& entry : package) files += entry.second.files.size();
      if (files > size) std::abort();
    }
  }
  // The settings reader keeps the keys of a file it read until it reads that path again, and
  // forgets a file only when it finds it empty: read the path once more with the file gone.
  std::remove(path.c_str());
  { QSettings forget(QString::fromStdString(path), QSettings::IniFormat); }
  return 0;
}
