#pragma once
// Text conversions of the trace library (and of the programs that read its records). Wide text in
// process is wchar_t (printf-style formats); on the wire it is UTF-16 (char16_t).
#include <cstdarg>
#include <string>

namespace trace_detail {

// Byte by byte through the global locale's character conversion, cut at the first zero.
std::wstring Widen(const char* text);
std::wstring Widen(const std::string& text);
// UTF-16 (surrogate pairs above U+FFFF).
std::u16string ToUtf16(const std::wstring& text);
std::wstring FromUtf16(const std::u16string& text);
std::string ToUtf8(const std::u16string& text);
std::u16string FromUtf8(const std::string& text);

// printf-style formatting without a length limit: a fixed buffer first, the heap for longer texts.
std::string FormatV(const char* format, va_list args);
std::wstring FormatWV(const wchar_t* format, va_list args);
// At most maxChars characters; empty when the result is empty or does not fit.
std::string FormatLimitedV(size_t maxChars, const char* format, va_list args);

}  // namespace trace_detail
