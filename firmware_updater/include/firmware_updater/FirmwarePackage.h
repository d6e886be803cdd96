#pragma once
// The loaded firmware package: for each firmware key the version the scanner has after the
// update and the files that bring it there, each with its expected CRC-32.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class PackageLookup;
class QString;

// The updater's own version, the one the package gate compares with.
constexpr const char* kUpdaterVersion = "1.2.0.1";
constexpr unsigned kUpdaterMajor = 1;
constexpr unsigned kUpdaterMinor = 2;

struct FirmwareFileEntry {
  enum Kind : int32_t { Binary = 0, Macro = 1 };

  std::string path;  // UTF-8: the package folder, "/", the file name as written
  int32_t kind = Binary;
  std::string blockTypeName;  // "UNUSED" for a macro file
  uint32_t crc32 = 0;

  // True when the file opens and its CRC-32 equals crc32.
  bool checkCrc() const;
  // The same check, reading the file once and handing each piece read to sink.
  bool readOnce(const std::function<void(const char*, size_t)>& sink) const;
};

struct FirmwareVersionEntry {
  std::string version;                   // UTF-8
  std::vector<FirmwareFileEntry> files;  // binary files in index order, then macro files
};

// Empty: no package loaded.
using FirmwarePackage = std::map<int32_t, FirmwareVersionEntry>;

// The "%u.%u" minimum updater version of a package; false when the text gives fewer numbers.
bool ParseMinimumVersion(const std::string& text, unsigned* major, unsigned* minor);
// Same major version and a minor version not above the updater's.
bool VersionAccepted(unsigned major, unsigned minor);

// Reads the table of contents and the sections of a package into *package (replaced whole); the
// folder is the package's absolute folder. False, *package untouched, when a value it needs is
// one the two readers of PackageLookup take differently (lookup.Why() says which).
bool ReadFirmwarePackage(const QString& folder, PackageLookup& lookup, FirmwarePackage* package);
