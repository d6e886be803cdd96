/*
 * Puts prepared content into a scanner's flash file and stored state without going through its
 * commands. SeedTaggedBlock merges one entry into the chain at a region's start, SeedBlock writes
 * plain bytes there, and both swap the bytes of each word on the way. SeedCoefficients stores its
 * numbers in the state instead. The seeding functions return false with the reason in error, and
 * check their input before they write.
 */
#include "sim/flash_seed.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include "foundation/Crc32.h"
#include "sim/flash_store.h"
#include "sim/scanner_context.h"

namespace sim {
namespace {

// Three big-endian words precede an entry's data: its length, its tag and the CRC of the data
// alone.
constexpr size_t kHeaderSize = 12;
// The flash keeps 16-bit words, each with its two bytes the other way round from the host's image.
constexpr size_t kWordBytes = 2;

// Swaps the bytes of each word; an odd image is completed with 0xFF first.
std::vector<uint8_t> swapWords(std::vector<uint8_t> bytes) {
  if (bytes.size() % kWordBytes) bytes.push_back(0xFF);
  // The bytes 1, 2, 3 become 2, 1, FF, 3. Swapping an even image twice restores it, so the same
  // function serves reading and writing.
  for (size_t i = 0; i + 1 < bytes.size(); i += kWordBytes) std::swap(bytes[i], bytes[i + 1]);
  return bytes;
}

uint32_t readBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void appendBE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

struct Entry {
  uint32_t tag;
  std::vector<uint8_t> data;
};

// The entries from the region's start up to the first one that does not hold together, and the
// bytes they take.
std::vector<Entry> parseEntries(const std::vector<uint8_t>& bytes, size_t* used) {
  std::vector<Entry> entries;
  size_t at = 0;
  while (bytes.size() - at >= kHeaderSize) {
    const uint32_t length = readBE32(&bytes[at]), tag = readBE32(&bytes[at + 4]);
    const uint32_t crc = readBE32(&bytes[at + 8]);
    // The length is compared with the room left rather than added to the offset, so a huge value
    // cannot wrap. Erased flash ends the chain here, as its length reads FFFFFFFF.
    if (tag == 0 || bytes.size() - at - kHeaderSize < length) break;
    const uint8_t* data = &bytes[at + kHeaderSize];
    if (Crc32Of(data, length) != crc) break;
    entries.push_back({tag, std::vector<uint8_t>(data, data + length)});
    at += kHeaderSize + length;
  }
  *used = at;
  return entries;
}

}  // namespace

// Text of digits only is a decimal number, even with four of them: "1234" is 1234, not four
// characters. A 0x prefix makes it hexadecimal; anything else must be four printable characters,
// first one highest, so "ABCD" gives 0x41424344. Use the tag only on true, as a refused text may
// have changed it.
bool ParseBlockTag(const std::string& text, uint32_t* tag) {
  if (text.empty()) return false;
  char* end = nullptr;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (hex || (text.find_first_not_of("0123456789") == std::string::npos)) {
    const unsigned long long v = std::strtoull(text.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
    // Zero is refused because parseEntries takes tag 0 as the end of the chain. A number too long
    // for strtoull comes back as its maximum and fails the upper limit.
    if (*end != '\0' || v == 0 || v > 0xFFFFFFFFull) return false;
    *tag = static_cast<uint32_t>(v);
    return true;
  }
  if (text.size() != 4) return false;
  *tag = 0;
  for (char c : text) {
    if (c < 0x21 || c > 0x7E) return false;
    *tag = *tag << 8 | static_cast<uint8_t>(c);
  }
  return true;
}

bool SeedTaggedBlock(ScannerContext& s, const std::string& regionName, uint32_t tag,
                     const std::vector<uint8_t>& data, std::string* error) {
  const FlashRegion* region = FindFlashRegion(s, regionName);
  if (!region) {
    *error = "no flash region " + regionName;
    return false;
  }
  if (tag == 0) {
    *error = "block tag 0";
    return false;
  }
  // A store of its own on the scanner's flash file: the firmware's store seeks before each read.
  FlashStore flash(s.state.path() + ".flash");
  std::vector<uint8_t> bytes(region->size);
  if (!flash.Read(region->address, bytes.data(), region->size)) {
    *error = flash.Error();
    return false;
  }
  size_t used = 0;
  // Entries are parsed in the host's byte order, so the swap comes first.
  std::vector<Entry> entries = parseEntries(swapWords(std::move(bytes)), &used);
  std::vector<uint8_t> chain;
  bool replaced = false;
  auto put = [&chain](uint32_t t, const std::vector<uint8_t>& d) {
    appendBE32(chain, static_cast<uint32_t>(d.size()));
    appendBE32(chain, t);
    appendBE32(chain, Crc32Of(d.data(), d.size()));
    chain.insert(chain.end(), d.begin(), d.end());
  };
  for (const Entry& e : entries) {
    replaced = replaced || e.tag == tag;
    // A replaced entry keeps its place in the chain, and its length and CRC are computed anew. If
    // the tag occurs twice, both entries get the new data.
    put(e.tag, e.tag == tag ? data : e.data);
  }
  if (!replaced) put(tag, data);
  // Tested before the write, so a chain that is too long leaves the flash as it was. A single
  // 5-byte block takes 17 bytes here and 18 once swapWords completes it.
  if (chain.size() > region->size) {
    *error = "the blocks do not fit the region " + regionName;
    return false;
  }
  // What the old chain took beyond the new one reads as erased, so no stale entry follows it.
  if (used > chain.size()) chain.resize(used, 0xFF);
  chain = swapWords(std::move(chain));
  if (!flash.Write(region->address, chain.data(), static_cast<uint32_t>(chain.size()))) {
    *error = flash.Error();
    return false;
  }
  return true;
}

// Writes no header, and what lies beyond the block stays as it is, apart from the one 0xFF that
// completes an odd length.
bool SeedBlock(ScannerContext& s, const std::string& regionName, const std::vector<uint8_t>& data,
               std::string* error) {
  const FlashRegion* region = FindFlashRegion(s, regionName);
  if (!region) {
    *error = "no flash region " + regionName;
    return false;
  }
  if (data.empty() || data.size() > region->size) {
    *error = "the block does not fit the region " + regionName;
    return false;
  }
  FlashStore flash(s.state.path() + ".flash");
  const std::vector<uint8_t> words = swapWords(data);
  if (!flash.Write(region->address, words.data(), static_cast<uint32_t>(words.size()))) {
    *error = flash.Error();
    return false;
  }
  return true;
}

bool SeedCoefficients(ScannerContext& s, const std::string& text, std::string* error) {
  std::vector<uint8_t> blob;
  uint32_t index = 0;
  const char* at = text.c_str();
  for (;;) {
    while (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r') ++at;
    if (*at == '\0') break;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would look
    // like a bad number.
    errno = 0;
    const long long v = std::strtoll(at, &end, 10);
    if (end == at || errno != 0 || v < INT32_MIN || v > INT32_MAX ||
        (*end != '\0' && *end != ' ' && *end != '\t' && *end != '\n' && *end != '\r')) {
      *error = "coefficient " + std::to_string(index) + " is no 32-bit decimal number";
      return false;
    }
    // Each coefficient is stored as its index and its value, the index being its position in the
    // text. "600 -1" gives the words 0, 258, 1, FFFFFFFF in hexadecimal. An index cannot be
    // skipped, so gaps need a number too.
    appendBE32(blob, index++);
    appendBE32(blob, static_cast<uint32_t>(static_cast<int32_t>(v)));
    at = end;
  }
  if (blob.empty()) {
    *error = "no coefficients";
    return false;
  }
  // Reached only after the whole text has parsed, so a bad number leaves the stored coefficients
  // unchanged.
  if (!s.state.Set("mtp", blob)) {
    *error = "state not written";
    return false;
  }
  return true;
}

}  // namespace sim
