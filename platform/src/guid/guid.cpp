/*
 * Converts GUIDs between their 16 bytes in memory and the braced text form. Parsing and formatting
 * share one byte-order table, so each undoes the other.
 */
#include "platform/guid.h"

namespace platform {
namespace {

int hexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Byte positions of the text's digit pairs in memory order: Data1..3 are little-endian.
constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};

}  // namespace

bool GuidFromString(const std::u16string& text, GuidBytes& out) {
  // 32 digits, 4 hyphens and 2 braces make 38 characters.
  if (text.size() != 38 || text.front() != u'{' || text.back() != u'}') return false;
  GuidBytes g{};
  int byte = 0;
  for (std::size_t i = 1; i < 37;) {
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (text[i] != u'-') return false;
      ++i;
      continue;
    }
    int hi = hexValue(text[i]), lo = hexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    // For text starting "{00112233-", the pair 00 goes to g[3] and 33 to g[0], so memory begins 33
    // 22 11 00.
    g[kOrder[byte++]] = static_cast<std::uint8_t>(hi << 4 | lo);
    i += 2;
  }
  // Written only after the whole text has parsed, so a failure leaves the caller's value alone.
  out = g;
  return true;
}

bool GuidFromString(const std::string& text, GuidBytes& out) {
  std::u16string w;
  // Going through unsigned char keeps bytes above 127 from being sign-extended; they then fail as
  // non-digits.
  for (unsigned char c : text) w += static_cast<char16_t>(c);
  return GuidFromString(w, out);
}

std::u16string GuidToString(const GuidBytes& guid) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::u16string s = u"{";
  for (int byte = 0; byte < 16; ++byte) {
    if (byte == 4 || byte == 6 || byte == 8 || byte == 10) s += u'-';
    std::uint8_t v = guid[kOrder[byte]];
    s += static_cast<char16_t>(kDigits[v >> 4]);
    s += static_cast<char16_t>(kDigits[v & 15]);
  }
  s += u'}';
  return s;
}

std::string GuidToLowerText(const GuidBytes& guid) {
  std::string s;
  for (char16_t c : GuidToString(guid)) s += static_cast<char>(c >= u'A' && c <= u'F' ? c + 32 : c);
  return s;
}

}  // namespace platform
