/*
 * Holds the contents of a scanner memory region as a list of chunks and offers them to callers by
 * tag. ChannelMemory implements the interface and owns both the chunks and the ChannelMemoryIO
 * that talks to the device. A chunk keeps its data apart from its header bytes and the decoded
 * header. The format given to the constructor decides whether headers count: with any value other
 * than tagged, a header has size and length 0. The loaded flag starts out false, and GetBlockCount
 * reports only what the list holds at that moment.
 */
#pragma once
// Host image of one scanner memory region: one untagged block, or tagged blocks each with a
// 12-byte header (length, tag, CRC-32, most significant byte first) before its data.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scanner/ChannelMemoryIO.h"
#include "scanner/StatusCode.h"

// Declared outside ORVA on purpose: inside the namespace these lines would name different types.
class IReadableArchive;
class IWritableArchive;
class TraceChannel;

namespace ORVA {

enum ChannelMemoryFormat : int32_t { MEMORY_FORMAT_UNTAGGED = 0, MEMORY_FORMAT_TAGGED = 1 };

class ChannelMemoryBlockHeader {
 public:
  // Three 32-bit fields of 4 bytes each.
  static constexpr size_t kSize = 12;
  explicit ChannelMemoryBlockHeader(int32_t format) : format_(format) {}
  // 12 bytes with format 1, none otherwise.
  size_t GetSize() const { return format_ == MEMORY_FORMAT_TAGGED ? kSize : 0; }
  // Depends on the format like the size, whereas GetTag and GetCrc return the stored fields
  // whatever the format is.
  uint32_t GetLength() const { return format_ == MEMORY_FORMAT_TAGGED ? length_ : 0; }
  uint32_t GetTag() const { return tag_; }
  uint32_t GetCrc() const { return crc_; }
  int32_t Set(uint32_t length, uint32_t tag, uint32_t crc);
  int32_t Decode(const uint8_t* bytes);
  void Encode(std::vector<uint8_t>& out) const;

 private:
  int32_t format_;
  uint32_t length_ = 0;
  uint32_t tag_ = 0;
  uint32_t crc_ = 0;
};

class ChannelMemoryChunk {
 public:
  ChannelMemoryChunk() = default;
  virtual ~ChannelMemoryChunk() = default;

  int32_t SetData(const std::vector<uint8_t>& data, uint32_t tag, int32_t format);
  int32_t Parse(const std::vector<uint8_t>& bytes, int32_t format, int32_t offset, int32_t* used);
  void AppendTo(std::vector<uint8_t>& out) const;
  size_t GetDataSize() const { return data_.size(); }
  // Header bytes count as well: 100 data bytes behind a 12-byte header give 112, and without a
  // header 100.
  size_t GetRawSize() const { return headerBytes_.size() + data_.size(); }
  const std::vector<uint8_t>& GetData() const { return data_; }
  // A result of 0 can mean a missing header or a stored tag of 0. HasTag tells them apart, as
  // HasTag(0) is false without a header.
  uint32_t GetTag() const { return header_ ? header_->GetTag() : 0; }
  bool HasTag(uint32_t tag) const { return header_ && header_->GetTag() == tag; }

 private:
  void clear();
  std::vector<uint8_t> data_;
  std::vector<uint8_t> headerBytes_;
  // Null while the chunk has no header, so it must be tested before use.
  std::unique_ptr<ChannelMemoryBlockHeader> header_;
};

class IChannelMemory {
 public:
  virtual ~IChannelMemory() = default;
  virtual StatusCode ReadBlock(uint32_t tag, std::vector<uint8_t>& out) = 0;
  virtual StatusCode WriteBlock(const std::vector<uint8_t>& data, uint32_t tag, bool flush) = 0;
  virtual StatusCode RemoveBlock(uint32_t tag, bool flush) = 0;
  virtual int GetBlockCount() = 0;
  virtual StatusCode GetBlockTag(int index, uint32_t* tag) = 0;
  virtual int32_t GetMemoryId() = 0;
  virtual bool HasMemoryId(int32_t id) = 0;
  virtual StatusCode Deserialize(IReadableArchive& archive) = 0;
  virtual StatusCode Serialize(IWritableArchive& archive) = 0;
  virtual bool EnsureLoaded() = 0;
  virtual void Dump() = 0;
};

class ChannelMemory : public IChannelMemory {
 public:
  // Takes ownership of the transport.
  ChannelMemory(ChannelMemoryIO* io, int32_t memoryId, int32_t format, TraceChannel* trace,
                const std::string& name);
  ~ChannelMemory() override;

  StatusCode ReadBlock(uint32_t tag, std::vector<uint8_t>& out) override;
  StatusCode WriteBlock(const std::vector<uint8_t>& data, uint32_t tag, bool flush) override;
  StatusCode RemoveBlock(uint32_t tag, bool flush) override;
  // Does not load anything itself, so 0 may also mean that the region has not been read yet.
  int GetBlockCount() override { return static_cast<int>(blocks_.size()); }
  StatusCode GetBlockTag(int index, uint32_t* tag) override;
  int32_t GetMemoryId() override { return memoryId_; }
  bool HasMemoryId(int32_t id) override { return memoryId_ == id; }
  StatusCode Deserialize(IReadableArchive& archive) override;
  StatusCode Serialize(IWritableArchive& archive) override;
  bool EnsureLoaded() override;
  void Dump() override;

 private:
  StatusCode load();
  StatusCode readBlocks();
  using BlockList = std::vector<std::unique_ptr<ChannelMemoryChunk>>;
  // Appends the blocks found in bytes to into (*parsed: the bytes they took); -1 for an empty string.
  int32_t parseBlocks(const std::vector<uint8_t>& bytes, BlockList& into, size_t* parsed = nullptr) const;
  size_t rawSize() const;
  std::vector<uint8_t> concatenate() const;
  StatusCode writeRegion();

  std::unique_ptr<ChannelMemoryIO> io_;
  int32_t memoryId_;
  int32_t format_;
  BlockList blocks_;
  // A plain pointer, unlike io_: the channel has to outlive any use made of it here.
  TraceChannel* trace_;
  std::string name_;
  // Needed beside blocks_, because an empty list cannot tell an unread region from one that was
  // read and holds no blocks.
  bool loaded_ = false;
};

}  // namespace ORVA
