/*
 * Turns values into bytes at the end of data_ and back again from a separate read position. Writes
 * only append and leave position_ alone; reads obtain their bytes through Take, which advances it,
 * so the reader must ask for the same types in the same order as the writer. Names and
 * descriptions are ignored, which means a mismatch in order goes unnoticed as long as enough bytes
 * remain. The static helpers work by absolute offset on any vector, and their member forms apply
 * them to data_ without moving the read position.
 */
#include "foundation/ByteArrayArchive.h"

#include <cstring>

#include "foundation/Crc32.h"

namespace {

// Reads n bytes without a bounds check, so the caller must have secured them, as Take does. The
// bytes 12 34 (hex) give 0x1234.
uint64_t DecodeBE(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// Starts at the last byte so that the first one ends up lowest: 34 12 (hex) gives 0x1234.
uint64_t DecodeLE(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Emits only the low n bytes of v, highest first: 0x1234 with n = 2 is shifted by 8 for 12, then
// by 0 for 34.
void AppendBE(std::vector<uint8_t>& data, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) data.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The inverse of DecodeLE; the two must keep the same byte order.
void AppendLE(std::vector<uint8_t>& data, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) data.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// n bytes from offset, most significant first; positions outside the vector count as 0.
uint64_t ReadBE(const std::vector<uint8_t>& data, int32_t offset, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) {
    // The sum is taken in 64 bits so that an offset near the int32_t maximum cannot overflow.
    int64_t p = static_cast<int64_t>(offset) + i;
    // A missing byte still shifts v, which keeps the others in place: bytes 12 34 56 (hex) read
    // from offset 1 with n = 4 give 0x34560000, and from offset -1 with n = 2 give 0x0012.
    v = (v << 8) | (p >= 0 && static_cast<uint64_t>(p) < data.size() ? data[p] : 0);
  }
  return v;
}

}  // namespace

// Checks the whole request before moving, so a failed read can be retried with a smaller type. n
// must not be negative. The pointer goes stale once data_ grows or is replaced, so callers decode
// at once. Replacing the block through GetData does not rewind position_.
const uint8_t* ByteArrayArchive::Take(int32_t n) {
  if (position_ < 0 || static_cast<uint64_t>(position_) + static_cast<uint64_t>(n) > data_.size())
    return nullptr;
  const uint8_t* p = data_.data() + position_;
  position_ += n;
  return p;
}

int32_t ByteArrayArchive::ReadUInt(const char*, uint32_t* value) {
  const uint8_t* p = Take(4);
  if (!p) return -1;
  *value = static_cast<uint32_t>(DecodeBE(p, 4));
  return 0;
}

int32_t ByteArrayArchive::ReadUShort(const char*, uint16_t* value) {
  const uint8_t* p = Take(2);
  if (!p) return -1;
  *value = static_cast<uint16_t>(DecodeBE(p, 2));
  return 0;
}

int32_t ByteArrayArchive::ReadUChar(const char*, uint8_t* value) {
  const uint8_t* p = Take(1);
  if (!p) return -1;
  *value = *p;
  return 0;
}

// Reads the unsigned form and reinterprets it, so FF FF FF FE (hex) becomes -2. The caller's value
// is written only on success; ReadShort and ReadChar work the same way.
int32_t ByteArrayArchive::ReadInt(const char* name, int32_t* value) {
  uint32_t u;
  if (ReadUInt(name, &u) != 0) return -1;
  *value = static_cast<int32_t>(u);
  return 0;
}

int32_t ByteArrayArchive::ReadShort(const char* name, int16_t* value) {
  uint16_t u;
  if (ReadUShort(name, &u) != 0) return -1;
  *value = static_cast<int16_t>(u);
  return 0;
}

int32_t ByteArrayArchive::ReadChar(const char* name, int8_t* value) {
  uint8_t u;
  if (ReadUChar(name, &u) != 0) return -1;
  *value = static_cast<int8_t>(u);
  return 0;
}

// The bytes are assembled into an integer and its bit pattern is copied with memcpy, which avoids
// an aliased or misaligned access. 1.0 is stored as six zero bytes followed by F0 3F (hex).
int32_t ByteArrayArchive::ReadDouble(const char*, double* value) {
  const uint8_t* p = Take(8);
  if (!p) return -1;
  uint64_t bits = DecodeLE(p, 8);
  std::memcpy(value, &bits, sizeof bits);
  return 0;
}

int32_t ByteArrayArchive::ReadFloat(const char*, float* value) {
  const uint8_t* p = Take(4);
  if (!p) return -1;
  uint32_t bits = static_cast<uint32_t>(DecodeLE(p, 4));
  std::memcpy(value, &bits, sizeof bits);
  return 0;
}

// Accepts any nonzero byte as true, although WriteBool produces only 0 and 1.
int32_t ByteArrayArchive::ReadBool(const char*, bool* value) {
  const uint8_t* p = Take(1);
  if (!p) return -1;
  *value = *p != 0;
  return 0;
}

// Negative values go out in two's complement: -2 is appended as FF FF FF FE (hex), which ReadInt
// turns back into -2.
int32_t ByteArrayArchive::WriteInt(const char*, int32_t value, const char*) {
  AppendBE(data_, static_cast<uint32_t>(value), 4);
  return 0;
}

int32_t ByteArrayArchive::WriteShort(const char*, int16_t value, const char*) {
  AppendBE(data_, static_cast<uint16_t>(value), 2);
  return 0;
}

int32_t ByteArrayArchive::WriteChar(const char*, int8_t value, const char*) {
  data_.push_back(static_cast<uint8_t>(value));
  return 0;
}

int32_t ByteArrayArchive::WriteUInt(const char*, uint32_t value, const char*) {
  AppendBE(data_, value, 4);
  return 0;
}

int32_t ByteArrayArchive::WriteUShort(const char*, uint16_t value, const char*) {
  AppendBE(data_, value, 2);
  return 0;
}

int32_t ByteArrayArchive::WriteUChar(const char*, uint8_t value, const char*) {
  data_.push_back(value);
  return 0;
}

// Low byte first, unlike the integer writers; ReadDouble depends on this order.
int32_t ByteArrayArchive::WriteDouble(const char*, double value, const char*) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  AppendLE(data_, bits, 8);
  return 0;
}

int32_t ByteArrayArchive::WriteFloat(const char*, float value, const char*) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  AppendLE(data_, bits, 4);
  return 0;
}

int32_t ByteArrayArchive::WriteBool(const char*, bool value, const char*) {
  data_.push_back(value ? 1 : 0);
  return 0;
}

// When the data runs out early, the copied bytes sit at the end of destination and its front is
// left untouched. With data 1 2 3, start 1 and count 4, destination[3] = 2 and destination[2] = 3,
// and the result is 2.
int32_t ByteArrayArchive::ReadReversed(const std::vector<uint8_t>& data, int32_t start, int32_t count,
                                       uint8_t* destination) {
  if (start < 0 || count <= 0 || !destination) return 0;
  int32_t copied = 0;
  for (int32_t i = 0; i < count && static_cast<size_t>(start) + i < data.size(); ++i) {
    destination[count - 1 - i] = data[start + i];
    ++copied;
  }
  return copied;
}

uint32_t ByteArrayArchive::ReadUInt32BE(const std::vector<uint8_t>& data, int32_t offset) {
  return static_cast<uint32_t>(ReadBE(data, offset, 4));
}

uint16_t ByteArrayArchive::ReadUInt16BE(const std::vector<uint8_t>& data, int32_t offset) {
  return static_cast<uint16_t>(ReadBE(data, offset, 2));
}

void ByteArrayArchive::AppendByte(std::vector<uint8_t>& data, uint8_t value) {
  data.push_back(value);
}

// Turns a value held low byte first into the block's integer order: source 34 12 (hex) appends 12
// 34. source must not point into data, because push_back may move the vector's storage during the
// loop.
void ByteArrayArchive::AppendReversed(std::vector<uint8_t>& data, int32_t count, const uint8_t* source) {
  if (count <= 0 || !source) return;
  for (int32_t i = count - 1; i >= 0; --i) data.push_back(source[i]);
}

void ByteArrayArchive::AppendUInt32BE(std::vector<uint8_t>& data, uint32_t value) {
  AppendBE(data, value, 4);
}
void ByteArrayArchive::AppendUInt16BE(std::vector<uint8_t>& data, uint16_t value) {
  AppendBE(data, value, 2);
}

// The 0 for a position outside the vector looks the same as a stored 0, so compare with the size
// where that matters.
uint8_t ByteArrayArchive::ByteAt(const std::vector<uint8_t>& data, int32_t position) {
  if (position < 0 || static_cast<size_t>(position) >= data.size()) return 0;
  return data[position];
}

// Covers every byte, whether or not it has already been read.
uint32_t ByteArrayArchive::Crc32(const std::vector<uint8_t>& data) {
  return Crc32Of(data.data(), data.size());
}

// start counts from the beginning of the block, not from the read position; the same holds for the
// offsets of the member forms below.
int32_t ByteArrayArchive::ReadReversed(int32_t start, int32_t count, uint8_t* destination) const {
  return ReadReversed(data_, start, count, destination);
}
uint32_t ByteArrayArchive::ReadUInt32BE(int32_t offset) const {
  return ReadUInt32BE(data_, offset);
}
uint16_t ByteArrayArchive::ReadUInt16BE(int32_t offset) const {
  return ReadUInt16BE(data_, offset);
}
void ByteArrayArchive::AppendByte(uint8_t value) {
  AppendByte(data_, value);
}
void ByteArrayArchive::AppendReversed(int32_t count, const uint8_t* source) {
  AppendReversed(data_, count, source);
}
void ByteArrayArchive::AppendUInt32BE(uint32_t value) {
  AppendUInt32BE(data_, value);
}
void ByteArrayArchive::AppendUInt16BE(uint16_t value) {
  AppendUInt16BE(data_, value);
}
uint8_t ByteArrayArchive::ByteAt(int32_t position) const {
  return ByteAt(data_, position);
}
uint32_t ByteArrayArchive::Crc32() const {
  return Crc32(data_);
}
