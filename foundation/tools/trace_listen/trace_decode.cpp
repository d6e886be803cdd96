/*
 * Turns a received message into something printable: DecodeRecord goes through UTF-16 units to
 * UTF-8, and HexOf maps each byte straight to two digits.
 */
#include "trace_decode.h"

#include "foundation/TraceText.h"

namespace trace_listen {

std::string DecodeRecord(const std::vector<uint8_t>& message, bool escapeLineBreaks) {
  std::u16string text;
  text.reserve(message.size() / 2 + 8);
  for (size_t i = 0; i + 1 < message.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(message[i] | (message[i + 1] << 8));
    if (escapeLineBreaks && c == u'\n') {
      text += u"\\n";
    } else if (escapeLineBreaks && c == u'\r') {
      text += u"\\r";
    } else if (c == 0) {
      // A real NUL would cut the line short where the caller prints it with %s.
      text += u"\\0";
    } else {
      text.push_back(c);
    }
  }
  std::string out = trace_detail::ToUtf8(text);  // unpaired surrogates become U+FFFD
  // The loop above stops before an unpaired byte, so it is reported here.
  if (message.size() % 2) out += "[odd byte]";
  return out;
}

std::string HexOf(const std::vector<uint8_t>& message) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(message.size() * 2);
  for (uint8_t b : message) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0xF]);
  }
  return out;
}

}  // namespace trace_listen
