#include "trace_decode.h"

namespace trace_listen {
namespace {

void AppendUtf8(std::string& out, uint32_t c) {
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

}  // namespace

std::string DecodeRecord(const std::vector<uint8_t>& message, bool escapeLineBreaks) {
  std::string out;
  const size_t units = message.size() / 2;
  for (size_t i = 0; i < units; ++i) {
    uint32_t c = message[2 * i] | (message[2 * i + 1] << 8);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
      const uint32_t next = message[2 * i + 2] | (message[2 * i + 3] << 8);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
        ++i;
      } else {
        c = 0xFFFD;
      }
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (escapeLineBreaks && c == '\n') {
      out += "\\n";
    } else if (escapeLineBreaks && c == '\r') {
      out += "\\r";
    } else if (c == 0) {
      out += "\\0";
    } else {
      AppendUtf8(out, c);
    }
  }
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
