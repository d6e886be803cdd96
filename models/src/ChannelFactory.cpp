#include "models/ChannelFactory.h"

#include <mutex>

#include "device/EnumNames.h"
#include "models/TestModel.h"

namespace ORVA {
namespace {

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
  bool built;  // false: the model's builder is still to come and gives no channel
};
const Row kRows[] = {
    {CHANNEL_KA1, &ChannelFactory::CreateInstance_KA1, true},
    {CHANNEL_KA2, &ChannelFactory::CreateInstance_KA2, true},
    {CHANNEL_KA2_V1, &ChannelFactory::CreateInstance_KA2, true},
    {CHANNEL_KA3, &ChannelFactory::CreateInstance_KA3, true},
    {CHANNEL_R5B, &ChannelFactory::CreateInstance_R5B, false},
    {CHANNEL_R5A, &ChannelFactory::CreateInstance_R5A, false},
    {CHANNEL_Q4, &ChannelFactory::CreateInstance_Q4A, false},
    {CHANNEL_HALVIK_A, &ChannelFactory::CreateInstance_HALVIK_A, true},
    {CHANNEL_HALVIK_B, &ChannelFactory::CreateInstance_HALVIK_B, true},
    {CHANNEL_HALVIK_D, &ChannelFactory::CreateInstance_HALVIK_D, true},
    {CHANNEL_MOSKEL, &ChannelFactory::CreateInstance_MOSKEL, true},
    {CHANNEL_R7C, &ChannelFactory::CreateInstance_R7C, true},
    {CHANNEL_R7C_MTF, &ChannelFactory::CreateInstance_R7C, true},
    {CHANNEL_MOSKEL_ID_V0, &ChannelFactory::CreateInstance_MOSKEL_ID, true},
    {CHANNEL_MOSKEL_V1, &ChannelFactory::CreateInstance_MOSKEL_V1, true},
    {CHANNEL_R5C, &ChannelFactory::CreateInstance_R5C, false},
    {CHANNEL_MOSKEL_ID_V2, &ChannelFactory::CreateInstance_MoskelIdV2, true},
    {CHANNEL_HALVIK_TIR, &ChannelFactory::CreateInstance_HalvikTIR, true},
    {CHANNEL_R7_MTF, &ChannelFactory::CreateInstance_R7, true},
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
  if (!row) return nullptr;
  Builder b;
  {
    std::lock_guard<std::mutex> guard(builderLock());
    b = builder();
  }
  if (b) return b(ChannelArguments{transport, channelType, productionMode, channelMask, configTable});
  Channel* made = row->build(transport, channelType, productionMode, channelMask, configTable);
  if (!made && row->built) *status = ERR_MEM_ALLOC;
  return made;
}

void ChannelFactory::SetBuilder(Builder b) {
  std::lock_guard<std::mutex> guard(builderLock());
  builder() = std::move(b);
}

// The builders of the other models come with their own configurations. Until then the HALVIK
// rows keep the HALVIK test model, so those scanners still capture; the others give no channel.
#define ORVA_PENDING_BUILDER(name)                                                           \
  Channel* ChannelFactory::CreateInstance_##name(device_io::Device*, int32_t, bool, int32_t, \
                                                 IConfigTable*) {                            \
    return nullptr;                                                                          \
  }
#define ORVA_PENDING_HALVIK_BUILDER(name)                                                              \
  Channel* ChannelFactory::CreateInstance_##name(device_io::Device* transport, int32_t type,           \
                                                 bool production, int32_t mask, IConfigTable* table) { \
    return CreateTestModelChannel(ChannelArguments{transport, type, production, mask, table});         \
  }
ORVA_PENDING_BUILDER(R5B)
ORVA_PENDING_BUILDER(R5A)
ORVA_PENDING_BUILDER(Q4A)
ORVA_PENDING_BUILDER(R5C)
#undef ORVA_PENDING_BUILDER
#undef ORVA_PENDING_HALVIK_BUILDER

}  // namespace ORVA
