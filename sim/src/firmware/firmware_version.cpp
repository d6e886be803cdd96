#include "sim/firmware_version.h"

#include <cctype>
#include <filesystem>
#include <vector>

#include "sim/flash_seed.h"
#include "sim/flash_store.h"
#include "sim/scanner_context.h"

namespace sim {
namespace {

// The block each family's normal firmware is programmed into (the one written in boot firmware).
const char* firmwareRegionOf(const std::string& model) {
  if (model.compare(0, 6, "HALVIK") == 0) return "HALVIK_USER";
  if (model.compare(0, 7, "ORVAR7C") == 0) return "USER_R7C";
  if (model == "ORVAR7") return "USER_R5_R7";
  return "USER";
}

// "V130" of "V130.62"; empty for a version text of another form (the QUORL models').
std::string majorStem(const std::string& version) {
  size_t end = 1;
  while (end < version.size() && std::isdigit(static_cast<unsigned char>(version[end]))) ++end;
  if (version.empty() || version[0] != 'V' || end == 1 || end >= version.size() || version[end] != '.')
    return {};
  return version.substr(0, end + 1);
}

std::string findVersion(const std::vector<uint8_t>& bytes, const std::string& stem) {
  const std::string text(bytes.begin(), bytes.end());
  for (size_t at = text.find(stem); at != std::string::npos; at = text.find(stem, at + 1)) {
    size_t end = at + stem.size();
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    if (end > at + stem.size() && end < text.size() && text[end] == '\0') return text.substr(at, end - at);
  }
  return {};
}

}  // namespace

std::string ReadFirmwareVersion(const ScannerContext& scanner) {
  const std::string& factory = scanner.model.version;
  const std::string stem = majorStem(factory);
  const FlashRegion* region = FindFlashRegion(scanner, firmwareRegionOf(scanner.model.name));
  const std::string path = scanner.state.path() + ".flash";
  std::error_code ec;
  // A flash never written holds the factory firmware; looking does not create its file.
  if (stem.empty() || !region || !std::filesystem::exists(path, ec)) return factory;
  std::vector<uint8_t> bytes(region->size);
  FlashStore flash(path);
  if (!flash.Read(region->address, bytes.data(), region->size)) return factory;
  const std::string found = findVersion(bytes, stem);
  return found.empty() ? factory : found;
}

}  // namespace sim
