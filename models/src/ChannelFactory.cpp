/*
 * Turns a channel type into a channel by looking it up in a fixed table of builders. A builder set
 * through SetBuilder takes the place of the table's function, but only for types that have a row.
 * The replacement is shared by the whole process and guarded by one lock.
 */
#include "models/ChannelFactory.h"

#include <mutex>

#include "scanner/EnumNames.h"

namespace ORVA {
namespace {

// As function-local statics, the lock and the builder are constructed on first use, so SetBuilder
// also works from another file's static initialiser.
std::mutex& builderLock() {
  static std::mutex lock;
  return lock;
}
ChannelFactory::Builder& builder() {
  static ChannelFactory::Builder b;
  return b;
}

using BuilderFn = Channel* (*)(device_io::Device*, int32_t, bool, int32_t, IConfigTable*);
struct Row {
  int32_t type;
  BuilderFn build;
};
// Some types share a builder: CHANNEL_KA2 and CHANNEL_KA2_V1 both reach CreateInstance_KA2, and
// the two R7C types CreateInstance_R7C. The builder still receives the channel type and can tell
// them apart. The lookup takes the first match, so a second row for the same type would have no
// effect.
const Row kRows[] = {
    {CHANNEL_KA1, &ChannelFactory::CreateInstance_KA1},
    {CHANNEL_KA2, &ChannelFactory::CreateInstance_KA2},
    {CHANNEL_KA2_V1, &ChannelFactory::CreateInstance_KA2},
    {CHANNEL_KA3, &ChannelFactory::CreateInstance_KA3},
    {CHANNEL_R5B, &ChannelFactory::CreateInstance_R5B},
    {CHANNEL_R5A, &ChannelFactory::CreateInstance_R5A},
    {CHANNEL_Q4, &ChannelFactory::CreateInstance_Q4A},
    {CHANNEL_HALVIK_A, &ChannelFactory::CreateInstance_HALVIK_A},
    {CHANNEL_HALVIK_B, &ChannelFactory::CreateInstance_HALVIK_B},
    {CHANNEL_HALVIK_D, &ChannelFactory::CreateInstance_HALVIK_D},
    {CHANNEL_MOSKEL, &ChannelFactory::CreateInstance_MOSKEL},
    {CHANNEL_R7C, &ChannelFactory::CreateInstance_R7C},
    {CHANNEL_R7C_MTF, &ChannelFactory::CreateInstance_R7C},
    {CHANNEL_MOSKEL_ID_V0, &ChannelFactory::CreateInstance_MOSKEL_ID},
    {CHANNEL_MOSKEL_V1, &ChannelFactory::CreateInstance_MOSKEL_V1},
    {CHANNEL_R5C, &ChannelFactory::CreateInstance_R5C},
    {CHANNEL_MOSKEL_ID_V2, &ChannelFactory::CreateInstance_MoskelIdV2},
    {CHANNEL_HALVIK_TIR, &ChannelFactory::CreateInstance_HalvikTIR},
    {CHANNEL_R7_MTF, &ChannelFactory::CreateInstance_R7},
};

const Row* rowOf(int32_t type) {
  for (const Row& r : kRows)
    if (r.type == type) return &r;
  return nullptr;
}

}  // namespace

bool ChannelFactory::HasBuilder(int32_t type) {
  return rowOf(type) != nullptr;
}

IChannel* ChannelFactory::CreateInstance(device_io::Device* transport, int32_t channelType,
                                         bool productionMode, int32_t channelMask,
                                         IConfigTable* configTable) {
  StatusCode ignored = STATUS_OK;
  return CreateInstance(transport, channelType, productionMode, channelMask, configTable, &ignored);
}

IChannel* ChannelFactory::CreateInstance(device_io::Device* transport, int32_t channelType,
                                         bool productionMode, int32_t channelMask, IConfigTable* configTable,
                                         StatusCode* status) {
  *status = STATUS_OK;
  const Row* row = rowOf(channelType);
  // This test comes before the replacement is looked at, so an unknown type gives null with
  // STATUS_OK even when a builder is set.
  if (!row) return nullptr;
  Builder b;
  {
    // The function is copied under the lock and called after it is released. A builder may
    // therefore call SetBuilder itself without deadlock, and replacing it meanwhile does not
    // destroy the copy being run.
    std::lock_guard<std::mutex> guard(builderLock());
    b = builder();
  }
  // A null from the replacement leaves STATUS_OK; only a null from a built-in builder becomes
  // ERR_MEM_ALLOC.
  if (b) return b(ChannelArguments{transport, channelType, productionMode, channelMask, configTable});
  Channel* made = row->build(transport, channelType, productionMode, channelMask, configTable);
  if (!made) *status = ERR_MEM_ALLOC;
  return made;
}

void ChannelFactory::SetBuilder(Builder b) {
  std::lock_guard<std::mutex> guard(builderLock());
  builder() = std::move(b);
}

}  // namespace ORVA
