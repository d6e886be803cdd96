#pragma once
// The firmware key that selects a package entry for a scanner, and the firmware version as the
// updater shows it, both from the scanner's version and revision texts.
#include <cstdint>
#include <string>

// The number at the start of text as atoi reads it (blanks, sign, digits), 0 without digits;
// saturated to the int32 range.
int32_t LeadingNumber(const std::string& text);

// The number after the first "V" of the version text (0 without a "V"), plus the revision number
// when the product is "HALVIK" and that number is 0 or more.
int32_t FirmwareKey(const std::string& version, const std::string& productName, const std::string& revision);

// "<number after V>.<number after the first '.'>", with " (rev. 0)" for a HALVIK of revision 0.
std::string DisplayedFirmwareVersion(const std::string& version, const std::string& productName,
                                     const std::string& revision);
