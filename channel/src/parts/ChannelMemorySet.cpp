/*
 * Owns the memories of a channel and passes each block request to the first one that accepts the
 * identifier; one that none accepts is an invalid parameter.
 */
#include "channel/ChannelMemorySet.h"

#include "scanner/ChannelMemory.h"

namespace ORVA {

ChannelMemorySet::ChannelMemorySet(const std::vector<IChannelMemory*>& memories) {
  // Ownership passes to the set, so the caller must not delete these pointers. They must not be
  // null, because the other methods use the entries without a test.
  for (IChannelMemory* m : memories) memories_.emplace_back(m);
}

ChannelMemorySet::~ChannelMemorySet() = default;

void ChannelMemorySet::Add(std::unique_ptr<IChannelMemory> memory) {
  if (memory) memories_.push_back(std::move(memory));
}

IChannelMemory* ChannelMemorySet::Find(int32_t memoryId) const {
  for (const auto& m : memories_)
    if (m->HasMemoryId(memoryId)) return m.get();
  return nullptr;
}

StatusCode ChannelMemorySet::GetMemoryBlockTypes(std::vector<int32_t>& out) const {
  out.clear();
  for (const auto& m : memories_) out.push_back(m->GetMemoryId());
  return STATUS_OK;
}

StatusCode ChannelMemorySet::GetMemoryBlock(int32_t blockType, IWritableArchive& out) const {
  IChannelMemory* m = Find(blockType);
  return m ? m->Serialize(out) : ERR_INVALID_PARAM_VALUE;
}

StatusCode ChannelMemorySet::SetMemoryBlock(int32_t blockType, IReadableArchive& in) {
  IChannelMemory* m = Find(blockType);
  return m ? m->Deserialize(in) : ERR_INVALID_PARAM_VALUE;
}

bool ChannelMemorySet::LoadAll() {
  bool all = true;
  // EnsureLoaded stands left of the && so that it still runs for the remaining memories after one
  // has failed.
  for (const auto& m : memories_) all = m->EnsureLoaded() && all;
  return all;
}

}  // namespace ORVA
