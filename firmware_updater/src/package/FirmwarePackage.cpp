#include "firmware_updater/FirmwarePackage.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "firmware_updater/PackageLookup.h"
#include "foundation/Crc32.h"

namespace {

// "%1" of the package keys: decimal, at least two digits.
QString index2(int i) {
  return QString("%1").arg(i, 2, 10, QChar('0'));
}

uint32_t hexValue(const std::optional<QString>& text) {
  bool ok = false;
  uint32_t value = text ? text->toUInt(&ok, 16) : 0;
  return ok ? value : 0;
}

}  // namespace

bool FirmwareFileEntry::checkCrc() const {
  return readOnce([](const char*, size_t) {});
}

bool FirmwareFileEntry::readOnce(const std::function<void(const char*, size_t)>& sink) const {
  // A folder opens as a stream here and reads as empty: it would match the CRC 0.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) return false;
  uint32_t crc = 0xFFFFFFFF;
  char block[256];
  for (;;) {
    file.read(block, sizeof block);
    std::streamsize n = file.gcount();
    for (std::streamsize i = 0; i < n; ++i) Crc32Update(static_cast<uint8_t>(block[i]), &crc);
    if (n > 0) sink(block, static_cast<size_t>(n));
    if (n < static_cast<std::streamsize>(sizeof block)) break;
  }
  return !file.bad() && ~crc == crc32;
}

bool ParseMinimumVersion(const std::string& text, unsigned* major, unsigned* minor) {
  return std::sscanf(text.c_str(), "%u.%u", major, minor) == 2;
}

bool VersionAccepted(unsigned major, unsigned minor) {
  return major == kUpdaterMajor && minor <= kUpdaterMinor;
}

bool ReadFirmwarePackage(const QString& folder, PackageLookup& lookup, FirmwarePackage* package) {
  FirmwarePackage read;
  for (int i = 1;; ++i) {
    const int key = lookup.Integer("TOC/V" + index2(i), -1, true);
    if (key == -1) break;
    const QString section = QString::number(key) + "/";
    FirmwareVersionEntry entry;
    entry.version = lookup.Text(section + "VERSION").value_or(QString()).toStdString();
    // Binary files, then macro files; a macro file has no block type.
    auto readFiles = [&](const char* count, const char* prefix, int32_t kind,
                         const std::vector<std::string>& fields) {
      const int n = lookup.Integer(section + count, 0, false);
      // The count is refused before anything is made for it: a negative one would read as no
      // files, and one beyond the entries written would make entries for files that are not there.
      if (n < 0 || n > lookup.Entries(QString::number(key), prefix, fields)) {
        lookup.Refuse("the count " + (section + count).toStdString() + "=" + std::to_string(n) +
                      " is negative or more than the entries written");
        return;
      }
      for (int f = 1; f <= n && !lookup.Failed(); ++f) {
        const QString keys = section + prefix + index2(f) + "_";
        FirmwareFileEntry file;
        file.path =
            QString("%1/%2").arg(folder, lookup.Text(keys + "FNAME").value_or(QString())).toStdString();
        file.kind = kind;
        file.blockTypeName = kind == FirmwareFileEntry::Binary
                                 ? lookup.Text(keys + "FTYPE").value_or(QString()).toStdString()
                                 : std::string("UNUSED");
        file.crc32 = hexValue(lookup.Text(keys + "CRC32"));
        entry.files.push_back(file);
      }
    };
    readFiles("BINFILES", "BIN_", FirmwareFileEntry::Binary, {"FNAME", "FTYPE", "CRC32"});
    readFiles("MACFILES", "MAC_", FirmwareFileEntry::Macro, {"FNAME", "CRC32"});
    if (lookup.Failed()) return false;
    read.emplace(key, std::move(entry));  // a key listed twice keeps its first entry
  }
  if (lookup.Failed()) return false;
  *package = std::move(read);
  return true;
}
