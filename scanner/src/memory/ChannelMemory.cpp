/*
 * Presents a device memory region as a list of data blocks, found by tag in the tagged format or
 * held as one single block in the untagged one. The list is loaded through io_ on first use and
 * then serves as the working copy: reads come from it, and writes and removals change it first.
 * With flush set, the whole region is then rebuilt from the list and written back. Serialize and
 * Deserialize move the same image to and from an archive.
 */
#include "scanner/ChannelMemory.h"

#include <cctype>
#include <cinttypes>

#include "foundation/Archive.h"
#include "foundation/FunctionTrace.h"

namespace ORVA {

ChannelMemory::ChannelMemory(ChannelMemoryIO* io, int32_t memoryId, int32_t format, TraceChannel* trace,
                             const std::string& name)
    : io_(io), memoryId_(memoryId), format_(format), trace_(trace), name_(name) {}

ChannelMemory::~ChannelMemory() = default;

// A failed load leaves loaded_ false, so the next call tries the device again.
bool ChannelMemory::EnsureLoaded() {
  if (!loaded_) load();
  return loaded_;
}

// Appends blocks until one fails to parse and still returns 0 then; only empty input is an error.
// *parsed tells where parsing stopped, which lets Deserialize inspect the rest. Untagged input
// becomes one chunk, so the loop runs once.
int32_t ChannelMemory::parseBlocks(const std::vector<uint8_t>& bytes, BlockList& into, size_t* parsed) const {
  if (bytes.empty()) return -1;
  int32_t offset = 0;
  while (static_cast<size_t>(offset) < bytes.size()) {
    auto chunk = std::make_unique<ChannelMemoryChunk>();
    int32_t used = 0;
    if (chunk->Parse(bytes, format_, offset, &used) != 0 || used <= 0) break;
    // A length of 0 ends the region's sequence: a block read past it would be lost at the next load.
    if (format_ != MEMORY_FORMAT_UNTAGGED && chunk->GetDataSize() == 0) break;
    into.push_back(std::move(chunk));
    offset += used;
  }
  if (parsed) *parsed = static_cast<size_t>(offset);
  return 0;
}

StatusCode ChannelMemory::load() {
  loaded_ = false;
  if (!io_) return -1;
  // A load starts afresh and a failed one lists nothing, so no block is ever listed twice.
  blocks_.clear();
  StatusCode code = readBlocks();
  if (code != STATUS_OK) {
    blocks_.clear();
    return code;
  }
  Dump();
  loaded_ = true;
  return STATUS_OK;
}

// The tagged format is read block by block, header first, so the unused rest of the region is not
// transferred.
StatusCode ChannelMemory::readBlocks() {
  if (format_ == MEMORY_FORMAT_UNTAGGED) {
    std::vector<uint8_t> bytes;
    StatusCode code = io_->ReadFromDevice(bytes);
    if (code != STATUS_OK) return code;
    parseBlocks(bytes, blocks_);
  } else {
    const uint32_t h = ChannelMemoryBlockHeader::kSize;
    // A capacity of 0 or less skips the loop and loads as an empty region, not as an error.
    const uint64_t capacity = io_->GetCapacity() > 0 ? static_cast<uint64_t>(io_->GetCapacity()) : 0;
    uint64_t offset = 0;
    while (capacity != 0 && offset + h <= capacity) {
      std::vector<uint8_t> headerBytes;
      StatusCode code = io_->ReadFromDevice(headerBytes, static_cast<uint32_t>(offset), h);
      if (code < 0) return code;
      if (headerBytes.size() != h) return ERR_DEVICE_READ_PARAM;
      ChannelMemoryBlockHeader header(MEMORY_FORMAT_TAGGED);
      if (header.Decode(headerBytes.data()) != 0) return ERR_DEVICE_READ_PARAM;
      // Held in 64 bits so that the sums below cannot wrap. Erased flash reads as length
      // 0xFFFFFFFF, which exceeds any capacity and ends the scan like a length of 0.
      uint64_t n = header.GetLength();
      if (n == 0 || n >= capacity || offset + h >= capacity || offset + h + n > capacity) break;
      std::vector<uint8_t> data;
      code = io_->ReadFromDevice(data, static_cast<uint32_t>(offset + h), static_cast<uint32_t>(n));
      if (code != STATUS_OK) return code;
      headerBytes.insert(headerBytes.end(), data.begin(), data.end());
      size_t before = blocks_.size();
      parseBlocks(headerBytes, blocks_);
      // No new entry means the block failed its tag or checksum test. The scan ends there with the
      // blocks found so far, and the load still succeeds.
      if (blocks_.size() != before + 1) break;
      offset += h + n;
    }
  }
  return STATUS_OK;
}

size_t ChannelMemory::rawSize() const {
  size_t sum = 0;
  for (const auto& b : blocks_) sum += b->GetRawSize();
  return sum;
}

std::vector<uint8_t> ChannelMemory::concatenate() const {
  std::vector<uint8_t> bytes;
  bytes.reserve(rawSize());
  for (const auto& b : blocks_) b->AppendTo(bytes);
  return bytes;
}

// The device always receives the full list, not just the changed block, so the list must be loaded
// before this is called.
StatusCode ChannelMemory::writeRegion() {
  if (!io_) return -1;
  if (rawSize() > static_cast<size_t>(io_->GetCapacity() > 0 ? io_->GetCapacity() : 0))
    return ERR_DEVICE_INSUFFICIENT_MEMORY;
  return io_->WriteToDevice(concatenate());
}

// In the untagged format the tag is ignored and the single block is returned.
StatusCode ChannelMemory::ReadBlock(uint32_t tag, std::vector<uint8_t>& out) {
  if (!EnsureLoaded()) return ERR_DEVICE_READ_PARAM;
  for (const auto& b : blocks_) {
    if (format_ == MEMORY_FORMAT_UNTAGGED || b->HasTag(tag)) {
      out = b->GetData();
      return STATUS_OK;
    }
  }
  return -1;
}

// The chunk is built before the list is touched, so data it refuses changes nothing. Without flush
// the change stays in memory until a later flushing call writes it.
StatusCode ChannelMemory::WriteBlock(const std::vector<uint8_t>& data, uint32_t tag, bool flush) {
  if (!io_) return -1;
  if (!EnsureLoaded()) return ERR_DEVICE_READ_PARAM;
  auto chunk = std::make_unique<ChannelMemoryChunk>();
  if (chunk->SetData(data, tag, format_) != 0) return -1;
  bool replaced = false;
  for (auto& b : blocks_) {
    if (format_ == MEMORY_FORMAT_UNTAGGED || b->HasTag(tag)) {
      b = std::move(chunk);
      // chunk is empty after the move, so this flag, not chunk, decides whether to append.
      replaced = true;
      break;
    }
  }
  if (!replaced) blocks_.push_back(std::move(chunk));
  if (rawSize() > static_cast<size_t>(io_->GetCapacity() > 0 ? io_->GetCapacity() : 0))
    return ERR_DEVICE_INSUFFICIENT_MEMORY;
  return flush ? writeRegion() : STATUS_OK;
}

// Removing a tag that is not listed is no error, and with flush the region is rewritten all the
// same.
StatusCode ChannelMemory::RemoveBlock(uint32_t tag, bool flush) {
  if (!io_) return -1;
  if (!EnsureLoaded()) return ERR_DEVICE_READ_PARAM;
  if (format_ == MEMORY_FORMAT_UNTAGGED) {
    blocks_.clear();
  } else {
    for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
      if ((*it)->HasTag(tag)) {
        blocks_.erase(it);
        break;
      }
    }
  }
  return flush ? writeRegion() : STATUS_OK;
}

// The index counts from 0. This does not trigger a load, so before one every index is out of
// range.
StatusCode ChannelMemory::GetBlockTag(int index, uint32_t* tag) {
  if (index < 0 || static_cast<size_t>(index) >= blocks_.size()) return -1;
  *tag = blocks_[index]->GetTag();
  return STATUS_OK;
}

StatusCode ChannelMemory::Serialize(IWritableArchive& archive) {
  if (!EnsureLoaded()) return ERR_DEVICE_READ_PARAM;
  std::vector<uint8_t> units;
  // Each unit is byte-reversed for the archive and the last one filled up with 0xFF. Six bytes in
  // units of four become eight; Deserialize reverses them again and accepts the two filler bytes
  // at the end.
  io_->ReverseUnits(concatenate(), units);
  for (uint8_t byte : units) {
    int32_t result = archive.WriteUChar("_Dummy_", byte);
    if (result != 0) return result;
  }
  return STATUS_OK;
}

StatusCode ChannelMemory::Deserialize(IReadableArchive& archive) {
  std::vector<uint8_t> units;
  uint8_t byte = 0;
  while (archive.ReadUChar("_Dummy_", &byte) == 0) units.push_back(byte);
  // Besides loading, this rejects a null io_, which is used next.
  if (!EnsureLoaded()) return ERR_DEVICE_READ_PARAM;
  std::vector<uint8_t> bytes;
  io_->ReverseUnits(units, bytes);
  BlockList parsed;
  size_t used = 0;
  if (parseBlocks(bytes, parsed, &used) != 0) return -1;
  // A damaged block would end the image there and the write would erase it and all after it:
  // only erased filler may follow the blocks. Refused, the image and the scanner stay as they were.
  for (size_t i = used; i < bytes.size(); ++i)
    if (bytes[i] != 0xFF) return ERR_INVALID_PARAM_VALUE;
  // Swapped in only after every check, so a refused image leaves the present list intact.
  blocks_.swap(parsed);
  return writeRegion();
}

void ChannelMemory::Dump() {
  FunctionTrace ft(trace_, TRACE_INFO, "ChannelMemory::Dump", "%s", name_.c_str());
  ft.Printf(TRACE_INFO, "%d blocks, %zu of %d bytes used.", GetBlockCount(), rawSize(),
            io_ ? io_->GetCapacity() : 0);
  int index = 1;
  for (const auto& b : blocks_) {
    uint32_t tag = b->GetTag();
    char text[5];
    for (int k = 0; k < 4; ++k) {
      // Takes the tag's bytes from the highest down, with '.' for unprintable ones: 0x41420043 is
      // shown as "AB.C".
      unsigned char c = static_cast<unsigned char>(tag >> (24 - 8 * k));
      text[k] = std::isprint(c) ? static_cast<char>(c) : '.';
    }
    text[4] = 0;
    ft.Printf(TRACE_INFO,
              "Block %d: TAG: 0x%08" PRIx32 " '%s', %zu unsigned char (data), %zu unsigned char (raw).",
              index++, tag, text, b->GetDataSize(), b->GetRawSize());
  }
}

}  // namespace ORVA
