/*
 * Encodes and decodes a single memory block. A tagged block is a header of three big-endian 32-bit
 * words, holding length, tag and checksum, followed by its data; an untagged block is data alone.
 * SetData builds a chunk from a caller's data, Parse rebuilds one from a region image, and
 * AppendTo emits either in stored form.
 */
#include "foundation/Crc32.h"
#include "scanner/ChannelMemory.h"

namespace ORVA {
namespace {

uint32_t readBE32(const uint8_t* b) {
  // Without the casts a byte of 0x80 or more would be shifted into the sign bit of an int.
  return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
         static_cast<uint32_t>(b[2]) << 8 | b[3];
}

void appendBE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

uint32_t crcOf(const std::vector<uint8_t>& data) {
  return Crc32Of(data.data(), data.size());
}

}  // namespace

int32_t ChannelMemoryBlockHeader::Set(uint32_t length, uint32_t tag, uint32_t crc) {
  if (format_ != MEMORY_FORMAT_TAGGED) return -1;
  length_ = length;
  tag_ = tag;
  crc_ = crc;
  return 0;
}

// The caller must supply at least 12 readable bytes; no length is checked here.
int32_t ChannelMemoryBlockHeader::Decode(const uint8_t* bytes) {
  return Set(readBE32(bytes), readBE32(bytes + 4), readBE32(bytes + 8));
}

void ChannelMemoryBlockHeader::Encode(std::vector<uint8_t>& out) const {
  if (format_ != MEMORY_FORMAT_TAGGED) return;
  appendBE32(out, length_);
  appendBE32(out, tag_);
  appendBE32(out, crc_);
}

void ChannelMemoryChunk::clear() {
  data_.clear();
  headerBytes_.clear();
  header_.reset();
}

// Tag 0 is refused in both formats, although an untagged chunk does not keep its tag. A refused
// call leaves the old content in place.
int32_t ChannelMemoryChunk::SetData(const std::vector<uint8_t>& data, uint32_t tag, int32_t format) {
  if (tag == 0) return -1;
  // Stored, a length of 0 would end the region there and hide every block after it.
  if (format != MEMORY_FORMAT_UNTAGGED && data.empty()) return -1;
  clear();
  data_ = data;
  if (format == MEMORY_FORMAT_UNTAGGED) return 0;
  header_ = std::make_unique<ChannelMemoryBlockHeader>(MEMORY_FORMAT_TAGGED);
  header_->Set(static_cast<uint32_t>(data_.size()), tag, crcOf(data_));
  header_->Encode(headerBytes_);
  return 0;
}

// On success *used is the distance to the next block: a tagged block with 5 data bytes gives 12 +
// 5 = 17. On failure the chunk is empty and *used is 0.
int32_t ChannelMemoryChunk::Parse(const std::vector<uint8_t>& bytes, int32_t format, int32_t offset,
                                  int32_t* used) {
  *used = 0;
  clear();
  if (bytes.empty() || offset < 0 || static_cast<size_t>(offset) >= bytes.size()) return -1;
  size_t at = static_cast<size_t>(offset);
  if (format == MEMORY_FORMAT_UNTAGGED) {
    data_.assign(bytes.begin() + at, bytes.end());
    *used = static_cast<int32_t>(data_.size());
    return 0;
  }
  constexpr size_t h = ChannelMemoryBlockHeader::kSize;
  if (bytes.size() - at < h) return -1;
  auto header = std::make_unique<ChannelMemoryBlockHeader>(MEMORY_FORMAT_TAGGED);
  header->Decode(bytes.data() + at);
  uint64_t length = header->GetLength();
  // The header check above keeps this subtraction from going below zero, and not adding length
  // avoids a wrap for huge values.
  if (bytes.size() - at - h < length) return -1;
  data_.assign(bytes.begin() + at + h, bytes.begin() + at + h + length);
  // The checksum covers the data only, not the length or tag.
  if (header->GetTag() == 0 || crcOf(data_) != header->GetCrc()) {
    clear();
    return -1;
  }
  headerBytes_.assign(bytes.begin() + at, bytes.begin() + at + h);
  header_ = std::move(header);
  *used = static_cast<int32_t>(h + length);
  return 0;
}

void ChannelMemoryChunk::AppendTo(std::vector<uint8_t>& out) const {
  out.insert(out.end(), headerBytes_.begin(), headerBytes_.end());
  out.insert(out.end(), data_.begin(), data_.end());
}

}  // namespace ORVA
