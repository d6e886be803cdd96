/*
 * Keeps maps of 32-bit words as one blob per key of the state file, and converts the hexadecimal
 * text of the commands. A blob is a row of 8-byte records, address then value, both big-endian.
 * Storing a word loads the whole map, changes one entry and writes everything back.
 */
#include "device/stored_words.h"

#include <cstdio>
#include <vector>

namespace sim {
namespace {

uint32_t be32(const uint8_t* p) {
  // The bytes are widened to unsigned first, as a byte of 0x80 or more shifted by 24 would
  // overflow an int.
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void putBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

}  // namespace

// A missing key gives an empty map. If an address occurs twice, the later record wins.
WordMap LoadWords(const StateFile& state, const std::string& key) {
  WordMap words;
  auto blob = state.Get(key);
  if (!blob) return words;
  // Records of address and value; a torn tail is ignored.
  for (size_t at = 0; at + 8 <= blob->size(); at += 8)
    words[be32(blob->data() + at)] = be32(blob->data() + at + 4);
  return words;
}

bool StoreWord(StateFile& state, const std::string& key, uint32_t address, uint32_t value) {
  WordMap words = LoadWords(state, key);
  words[address] = value;
  std::vector<uint8_t> blob;
  blob.reserve(words.size() * 8);
  for (const auto& [a, v] : words) {
    putBe32(blob, a);
    putBe32(blob, v);
  }
  return state.Set(key, blob);
}

// Eight digits at most fill 32 bits, so the shift loses nothing. The output is written only on
// success.
bool ParseHex32(const std::string& text, uint32_t* value) {
  if (text.empty() || text.size() > 8) return false;
  uint32_t v = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  *value = v;
  return true;
}

// A second blank fails the second number. The first output may already be set when this returns
// false.
bool ParseHexPair(const std::string& text, uint32_t* first, uint32_t* second) {
  size_t blank = text.find(' ');
  if (blank == std::string::npos) return false;
  return ParseHex32(text.substr(0, blank), first) && ParseHex32(text.substr(blank + 1), second);
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

CommandResult Answer(const std::string& text) {
  CommandResult r;
  r.answer = text;
  return r;
}

}  // namespace sim
