#pragma once
// Turns a trace message as received (UTF-16LE, no terminator) into printable text.
#include <cstdint>
#include <string>
#include <vector>

namespace trace_listen {

// UTF-8 text; unpaired surrogates become U+FFFD, an odd last byte is reported as "[odd byte]".
// With escapeLineBreaks, "\r" and "\n" inside the record are written as the two characters \r, \n,
// so every record stays on one line.
std::string DecodeRecord(const std::vector<uint8_t>& message, bool escapeLineBreaks);

// The bytes as lowercase hexadecimal, two digits each, no separator.
std::string HexOf(const std::vector<uint8_t>& message);

}  // namespace trace_listen
