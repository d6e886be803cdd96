#pragma once
// The channel memories a channel owns, in its order, and the work behind handing a whole memory
// to a caller or taking it back. The channel's public forms add the state checks and its lock.
#include <cstdint>
#include <memory>
#include <vector>

#include "scanner/StatusCode.h"

class IReadableArchive;
class IWritableArchive;

namespace ORVA {

class IChannelMemory;

class ChannelMemorySet {
 public:
  ChannelMemorySet() = default;
  // Takes ownership of every memory.
  explicit ChannelMemorySet(const std::vector<IChannelMemory*>& memories);
  ~ChannelMemorySet();
  ChannelMemorySet(const ChannelMemorySet&) = delete;
  ChannelMemorySet& operator=(const ChannelMemorySet&) = delete;

  void Add(std::unique_ptr<IChannelMemory> memory);
  size_t size() const { return memories_.size(); }
  IChannelMemory* At(size_t index) const { return memories_.at(index).get(); }
  // The first memory with that id, or null.
  IChannelMemory* Find(int32_t memoryId) const;

  // The memory id of every memory, in order.
  StatusCode GetMemoryBlockTypes(std::vector<int32_t>& out) const;
  // The whole content of the first memory with that id; -1 when none has it.
  StatusCode GetMemoryBlock(int32_t blockType, IWritableArchive& out) const;
  StatusCode SetMemoryBlock(int32_t blockType, IReadableArchive& in);
  // Loads every memory (the channel's Init when it loads its memories); false when one fails.
  bool LoadAll();

 private:
  std::vector<std::unique_ptr<IChannelMemory>> memories_;
};

}  // namespace ORVA
