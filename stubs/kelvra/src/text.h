#pragma once
// UTF-8 and UTF-16 conversions of the stand-in (texts cross the API as UTF-16).
#include <string>

namespace kelvra_stub {

std::string ToUtf8(const std::u16string& text);
std::u16string ToUtf16(const std::string& text);
inline std::u16string FromApi(const char16_t* text) {
  return text ? std::u16string(text) : std::u16string();
}
// Replaces "\n", "\r", "\t" and "\\" escapes of a scenario line.
std::string Unescape(const std::string& text);
std::string XmlEscape(const std::string& text);

}  // namespace kelvra_stub
