#pragma once
// UTF-16LE text as it crosses pipes and files: two bytes per unit, little-endian.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// withNul adds the 2-byte terminator.
std::vector<std::uint8_t> EncodeUtf16le(const std::u16string& text, bool withNul);
// bytes / 2 units (an odd last byte is dropped).
std::u16string DecodeUtf16le(const std::uint8_t* data, std::size_t size);
inline std::u16string DecodeUtf16le(const std::vector<std::uint8_t>& bytes) {
  return DecodeUtf16le(bytes.data(), bytes.size());
}
// The text up to its first NUL.
std::u16string UpToNul(const std::u16string& text);

// Each unit's low byte, and each byte as a unit (the default locale's narrowing and widening).
std::string NarrowText(const std::u16string& text);
std::u16string WidenText(const std::string& text);
// Lossless narrow form (each unit as UTF-8), for object names.
std::string Utf8Text(const std::u16string& text);

}  // namespace platform
