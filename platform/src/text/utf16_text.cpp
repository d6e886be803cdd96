/*
 * Converts between UTF-16 strings, little-endian bytes and narrow strings, one code unit at a time
 * and without reporting errors.
 */
#include "platform/utf16_text.h"

namespace platform {

std::vector<std::uint8_t> EncodeUtf16le(const std::u16string& text, bool withNul) {
  std::vector<std::uint8_t> out;
  out.reserve(2 * text.size() + 2);
  for (char16_t c : text) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  // The terminator is two bytes wide, as one UTF-16 unit; the reserve above already has room for
  // it.
  if (withNul) out.insert(out.end(), {0, 0});
  return out;
}

std::u16string DecodeUtf16le(const std::uint8_t* data, std::size_t size) {
  std::u16string out;
  out.reserve(size / 2);
  // The bound i + 1 < size drops an odd last byte: 5 bytes give 2 units.
  for (std::size_t i = 0; i + 1 < size; i += 2) out += static_cast<char16_t>(data[i] | data[i + 1] << 8);
  return out;
}

std::u16string UpToNul(const std::u16string& text) {
  auto nul = text.find(u'\0');
  return nul == std::u16string::npos ? text : text.substr(0, nul);
}

// Keeps only the low byte, so 0x20AC becomes 0xAC; WidenText restores only units below 0x100.
std::string NarrowText(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) out += static_cast<char>(c & 0xFF);
  return out;
}

std::u16string WidenText(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  // Read as unsigned, so that byte 0xE9 becomes 0x00E9 and is not sign-extended to 0xFFE9.
  for (unsigned char c : text) out += static_cast<char16_t>(c);
  return out;
}

std::string Utf8Text(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // 0x20AC takes this branch and gives E2 82 AC.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace platform
