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

}  // namespace

bool ChannelFactory::HasBuilder(int32_t type) {
  switch (type) {
    case CHANNEL_KA1:
    case CHANNEL_KA2:
    case CHANNEL_KA3:
    case CHANNEL_KA2_V1:
    case CHANNEL_R5B:
    case CHANNEL_R5A:
    case CHANNEL_Q4:
    case CHANNEL_HALVIK_A:
    case CHANNEL_HALVIK_B:
    case CHANNEL_HALVIK_D:
    case CHANNEL_MOSKEL:
    case CHANNEL_R7C:
    case CHANNEL_MOSKEL_ID_V0:
    case CHANNEL_MOSKEL_V1:
    case CHANNEL_R7C_MTF:
    case CHANNEL_R5C:
    case CHANNEL_MOSKEL_ID_V2:
    case CHANNEL_HALVIK_TIR:
    case CHANNEL_R7_MTF:
      return true;
    default:
      return false;
  }
}

IChannel* ChannelFactory::CreateInstance(device_io::Device* transport, int32_t channelType,
                                         bool productionMode, int32_t channelMask,
                                         IConfigTable* configTable) {
  if (!HasBuilder(channelType)) return nullptr;
  ChannelArguments arguments{transport, channelType, productionMode, channelMask, configTable};
  Builder b;
  {
    std::lock_guard<std::mutex> guard(builderLock());
    b = builder();
  }
  if (b) return b(arguments);
  return CreateTestModelChannel(arguments);
}

void ChannelFactory::SetBuilder(Builder b) {
  std::lock_guard<std::mutex> guard(builderLock());
  builder() = std::move(b);
}

}  // namespace ORVA
