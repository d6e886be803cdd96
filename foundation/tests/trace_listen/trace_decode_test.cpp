// The listener's decoding of received records into printable UTF-8, and its hexadecimal form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trace_decode.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Units are given low byte first. The surrogate pair case, for instance, holds D83D and DE00,
// which combine to U+1F600 and so to F0 9F 98 80. Each unpaired surrogate must yield one
// replacement character without swallowing the unit after it.
TEST(TraceDecode, RecordsToUtf8) {
  // U+FFFD in UTF-8.
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    // Names the failing case in the test output.
    const char* what;
    Bytes message;
    // Passed as escapeLineBreaks; it affects \r and \n, while a tab stays as it is either way.
    bool escape;
    std::string text;
  } cases[] = {
      {"empty", {}, true, ""},
      {"ascii", {'A', 0, 'b', 0}, true, "Ab"},
      {"two-byte UTF-8", {0xE4, 0x00}, true, "\xC3\xA4"},
      {"three-byte UTF-8", {0xAC, 0x20}, true, "\xE2\x82\xAC"},
      {"surrogate pair", {0x3D, 0xD8, 0x00, 0xDE}, true, "\xF0\x9F\x98\x80"},
      {"highest code point", {0xFF, 0xDB, 0xFF, 0xDF}, true, "\xF4\x8F\xBF\xBF"},
      {"high surrogate before a letter", {0x3D, 0xD8, 'A', 0}, true, fffd + "A"},
      {"lone low surrogate", {'A', 0, 0x00, 0xDE, 'B', 0}, true, "A" + fffd + "B"},
      {"high surrogate last", {'A', 0, 0x3D, 0xD8}, true, "A" + fffd},
      {"pair in the wrong order", {0x00, 0xDE, 0x3D, 0xD8}, true, fffd + fffd},
      {"high surrogate before a line break", {0x3D, 0xD8, '\n', 0}, true, fffd + "\\n"},
      {"odd last byte", {'A', 0, 'B'}, true, "A[odd byte]"},
      {"one byte", {'A'}, false, "[odd byte]"},
      {"line breaks escaped", {'a', 0, '\r', 0, '\n', 0, 'b', 0}, true, "a\\r\\nb"},
      {"line breaks kept", {'a', 0, '\r', 0, '\n', 0, 'b', 0}, false, "a\r\nb"},
      {"tab kept", {'\t', 0, 'x', 0}, true, "\tx"},
      {"terminator shown", {'a', 0, 0, 0}, true, "a\\0"},
  };
  for (const auto& c : cases) EXPECT_EQ(trace_listen::DecodeRecord(c.message, c.escape), c.text) << c.what;
}

// 0x0A checks that the leading zero is kept, and the three-byte message that an odd length is
// written in full, with no "[odd byte]" note.
TEST(TraceDecode, HexIsTwoLowerCaseDigitsPerByte) {
  struct Case {
    Bytes message;
    std::string hex;
  } cases[] = {
      {{}, ""},
      {{0x00}, "00"},
      {{0x0A, 0xF0, 0xFF, 0x5c}, "0af0ff5c"},
      {{'A', 0, 0x3D}, "41003d"},
  };
  for (const auto& c : cases) EXPECT_EQ(trace_listen::HexOf(c.message), c.hex) << c.hex;
}

}  // namespace
