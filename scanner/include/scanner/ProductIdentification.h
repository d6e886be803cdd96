#pragma once
// What a scanner is, read from its firmware version text (the answer to "v").
#include <cstdint>
#include <string>

namespace ORVA {

struct ProductMatch {
  int32_t deviceType = 0;  // ORVA::DeviceType, 0 when no pattern matches
  std::string productName;
};

// First pattern of the identification table found anywhere in the text (case-sensitive).
// Returns false (and device type 0) when none matches.
bool MatchProductVersion(const std::string& versionText, ProductMatch* match);

struct FirmwareVersionNumbers {
  int32_t major = 0;  // digits after the first 'V'
  int32_t minor = 0;  // digits after the first '.'
};

// Reads the numbers from the version text cut after 63 characters, as atoi reads them.
FirmwareVersionNumbers ParseFirmwareVersionNumbers(const std::string& versionText);

// The boot firmware says so in its version text ("BOOT" or "boot").
bool IsBootVersionText(const std::string& versionText);

}  // namespace ORVA
