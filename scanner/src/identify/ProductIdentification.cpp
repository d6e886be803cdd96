/*
 * Works out from a scanner's version text which product it is, its major and minor numbers, and
 * whether it is running boot firmware. Everything rests on plain substring searches, so the text
 * may carry other words around the version. For the product, the first matching table row decides.
 */
#include "scanner/ProductIdentification.h"

#include <cstdlib>

namespace ORVA {
namespace {

struct ProductPattern {
  const char* pattern;
  const char* alternative;  // a second pattern of the same row, or null
  int32_t deviceType;
  const char* productName;
};

// Order matters where one answer could hold two patterns (QUORL names before V1nn., V87. after V117.).
const ProductPattern kPatterns[] = {
    {"V85.", "V86.", 1, "ORVA R7A"},         {"V90.", "V91.", 2, "ORVA R7B"},
    {"V95.", "V96.", 3, "ORVA HALVIK"},      {"V100.", nullptr, 4, "ORVA HALVIK USB"},
    {"V105.", nullptr, 5, "ORVA R5A"},       {"QUORL Q4A", nullptr, 6, "QUORL Q4A"},
    {"QUORL Q4B", nullptr, 12, "QUORL Q4B"}, {"V101.", nullptr, 7, "ORVA HALVIK A"},
    {"V102.", nullptr, 8, "ORVA HALVIK B"},  {"V103.", nullptr, 13, "ORVA HALVIK C"},
    {"V115.", nullptr, 14, "ORVA HALVIK D"}, {"V116.", nullptr, 15, "ORVA MOSKEL"},
    {"V117.", nullptr, 17, "Moskel ID"},     {"V87.", nullptr, 16, "ORVA R7C"},
    {"V118.", nullptr, 18, "MOSKEL"},        {"V88.", nullptr, 19, "ORVA R7C"},
    {"V89.", nullptr, 20, "ORVA R7C"},       {"V130.", nullptr, 22, "HALVIK"},
    {"V131.", nullptr, 24, "HALVIK Module"}, {"V200.", nullptr, 25, "HALVIK 2"},
    {"V300.", nullptr, 26, "HALVIK 3"},      {"V250.", nullptr, 27, "Orva R7"},
};

// Accepts a null pattern and reports no match, which lets rows without an alternative be tested
// like the others.
bool contains(const std::string& text, const char* pattern) {
  return pattern && text.find(pattern) != std::string::npos;
}

// Reads the number behind the first marker. A missing marker or no digits after it gives 0.
int32_t atoiAfter(const std::string& text, char marker) {
  size_t at = text.find(marker);
  if (at == std::string::npos) return 0;
  return std::atoi(text.c_str() + at + 1);
}

}  // namespace

// "V91.20" matches the alternative of the second row and gives type 2, "ORVA R7B". Without a match
// the result is reset to type 0 and an empty name, so no earlier match lingers.
bool MatchProductVersion(const std::string& versionText, ProductMatch* match) {
  for (const auto& row : kPatterns) {
    if (contains(versionText, row.pattern) || contains(versionText, row.alternative)) {
      match->deviceType = row.deviceType;
      match->productName = row.productName;
      return true;
    }
  }
  match->deviceType = 0;
  match->productName.clear();
  return false;
}

// "V117.05" gives major 117 and minor 5. Only the first 63 characters are searched.
FirmwareVersionNumbers ParseFirmwareVersionNumbers(const std::string& versionText) {
  std::string text = versionText.substr(0, 63);
  FirmwareVersionNumbers numbers;
  numbers.major = atoiAfter(text, 'V');
  numbers.minor = atoiAfter(text, '.');
  return numbers;
}

// Only all-upper and all-lower spellings count; "Boot" does not match.
bool IsBootVersionText(const std::string& versionText) {
  return contains(versionText, "BOOT") || contains(versionText, "boot");
}

}  // namespace ORVA
