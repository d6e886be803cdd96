/*
 * Converts trace text between narrow, wide, UTF-16 and UTF-8 strings and formats printf-style
 * arguments into strings. UTF-16 and UTF-8 are converted by way of wide strings in which one
 * wchar_t stands for one code point. Malformed input becomes U+FFFD instead of failing, while
 * formatting that fails gives an empty string. The formatters work on copies of the argument list,
 * because a formatting call uses up the list it is given.
 */
#include "foundation/TraceText.h"

#include <cstdio>
#include <cwchar>
#include <locale>
#include <vector>

namespace trace_detail {

std::wstring Widen(const char* text) {
  std::wstring out;
  if (!text) return out;
  // Uses the global locale in force at the time of the call.
  const auto& ctype = std::use_facet<std::ctype<wchar_t>>(std::locale());
  for (const char* p = text; *p; ++p) {
    wchar_t w = ctype.widen(*p);
    // A byte the locale cannot convert keeps its value (as Latin-1).
    if (w == static_cast<wchar_t>(WEOF)) w = static_cast<wchar_t>(static_cast<unsigned char>(*p));
    if (w == 0) break;
    out.push_back(w);
  }
  return out;
}

std::wstring Widen(const std::string& text) {
  // Passing c_str() means that text after an embedded null character is dropped.
  return Widen(text.c_str());
}

std::u16string ToUtf16(const std::wstring& text) {
  std::u16string out;
  out.reserve(text.size());
  for (wchar_t wc : text) {
    uint32_t c = static_cast<uint32_t>(wc);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600 here; its upper bits 0x3D give 0xD83D and its lower ten bits 0x200
      // give 0xDE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::wstring FromUtf16(const std::u16string& text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    // Joins a high and a low surrogate into one code point and skips the second unit. A surrogate
    // without its partner, also at the end of the text, falls to the next branch.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    out.push_back(static_cast<wchar_t>(c));
  }
  return out;
}

std::string ToUtf8(const std::u16string& text) {
  std::string out;
  // FromUtf16 has already joined the pairs and replaced lone surrogates, so no surrogate gets
  // encoded. U+00E9 takes the two-byte branch and becomes C3 A9.
  for (wchar_t wc : FromUtf16(text)) {
    uint32_t c = static_cast<uint32_t>(wc);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::u16string FromUtf8(const std::string& text) {
  std::wstring wide;
  for (size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the number of bytes that follow; -1 marks a byte that cannot
    // start a character.
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    uint32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    bool ok = extra >= 0;
    for (int k = 1; ok && k <= extra; ++k) {
      if (i + k >= text.size()) {
        ok = false;
        break;
      }
      const unsigned char n = static_cast<unsigned char>(text[i + k]);
      if ((n & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (n & 0x3F);
    }
    if (!ok) {
      wide.push_back(0xFFFD);
      // Skips one byte only, so a valid character right after a broken one survives: C3 41 gives
      // U+FFFD and then "A".
      ++i;
      continue;
    }
    wide.push_back(static_cast<wchar_t>(c));
    i += extra + 1;
  }
  return ToUtf16(wide);
}

std::string FormatV(const char* format, va_list args) {
  if (!format) return {};
  char buffer[1024];
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, copy);
  va_end(copy);
  if (n < 0) return {};
  // A length of 1023 still fits with its terminator; 1024 needs the second pass with a heap buffer
  // of 1025.
  if (static_cast<size_t>(n) < sizeof buffer) return std::string(buffer, n);
  std::vector<char> heap(static_cast<size_t>(n) + 1);
  va_copy(copy, args);
  std::vsnprintf(heap.data(), heap.size(), format, copy);
  va_end(copy);
  return std::string(heap.data(), n);
}

std::wstring FormatWV(const wchar_t* format, va_list args) {
  if (!format) return {};
  // vswprintf cannot measure: grow until the text fits (a record is never larger than a few MiB).
  for (size_t size = 1024; size <= (size_t{1} << 20); size *= 4) {
    std::vector<wchar_t> buffer(size);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vswprintf(buffer.data(), buffer.size(), format, copy);
    va_end(copy);
    // A negative result can mean a buffer too small or a failed conversion, so both try every size
    // up to 1048576 before giving an empty string.
    if (n >= 0) return std::wstring(buffer.data(), n);
  }
  return {};
}

std::string FormatLimitedV(size_t maxChars, const char* format, va_list args) {
  if (!format) return {};
  std::vector<char> buffer(maxChars + 1);
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(buffer.data(), buffer.size(), format, copy);
  va_end(copy);
  // Text over the limit is dropped whole: with a limit of 255, 256 characters give an empty
  // string.
  if (n <= 0 || static_cast<size_t>(n) > maxChars) return {};
  return std::string(buffer.data(), n);
}

}  // namespace trace_detail
