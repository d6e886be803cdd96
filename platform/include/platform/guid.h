#pragma once
// GUIDs in memory order (Data1 to Data3 little-endian) and their registry text form
// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}".
#include <array>
#include <cstdint>
#include <string>

namespace platform {

using GuidBytes = std::array<std::uint8_t, 16>;

// Reads exactly the braced registry form (38 characters, hexadecimal digits in either case);
// anything else is refused.
bool GuidFromString(const std::u16string& text, GuidBytes& out);
bool GuidFromString(const std::string& text, GuidBytes& out);

// The registry form with upper-case digits (what StringFromGUID2 writes).
std::u16string GuidToString(const GuidBytes& guid);
// The registry form in lower case.
std::string GuidToLowerText(const GuidBytes& guid);

}  // namespace platform
