#pragma once
// Builds the model channel of a channel type for a device.
#include <cstdint>
#include <functional>

#include "channel/Channel.h"

namespace device_io {
class Device;
}

namespace ORVA {

class IConfigTable;

struct ChannelArguments {
  device_io::Device* transport = nullptr;  // kept, not owned
  int32_t channelType = 0;
  bool productionMode = false;
  int32_t channelMask = 0;              // the channel's bit of the scanner status register
  IConfigTable* configTable = nullptr;  // kept, not owned
};

class ChannelFactory {
 public:
  // The channel of that type, owned by the caller; null for types 0, 10, 18, 19 and every code
  // without a builder.
  static IChannel* CreateInstance(device_io::Device* transport, int32_t channelType, bool productionMode,
                                  int32_t channelMask, IConfigTable* configTable);

  // Replaces what the builders make for the types that have one (tests give channels capture
  // modes this way); an empty function restores the built-in builders.
  using Builder = std::function<Channel*(const ChannelArguments& arguments)>;
  static void SetBuilder(Builder builder);

  // True for the channel types that have a builder.
  static bool HasBuilder(int32_t channelType);

  // As CreateInstance; *status is ERR_MEM_ALLOC when a built model could not assemble its
  // channel, else STATUS_OK (no channel for a type without a builder is no error).
  static IChannel* CreateInstance(device_io::Device* transport, int32_t channelType, bool productionMode,
                                  int32_t channelMask, IConfigTable* configTable, StatusCode* status);

  // The model builders (same arguments, same result).
#define ORVA_CHANNEL_BUILDER(name)                                                         \
  static Channel* CreateInstance_##name(device_io::Device* transport, int32_t channelType, \
                                        bool productionMode, int32_t channelMask,          \
                                        IConfigTable* configTable);
  ORVA_CHANNEL_BUILDER(KA1)
  ORVA_CHANNEL_BUILDER(KA2)
  ORVA_CHANNEL_BUILDER(KA3)
  ORVA_CHANNEL_BUILDER(R5B)
  ORVA_CHANNEL_BUILDER(R5A)
  ORVA_CHANNEL_BUILDER(Q4A)
  ORVA_CHANNEL_BUILDER(HALVIK_A)
  ORVA_CHANNEL_BUILDER(HALVIK_B)
  ORVA_CHANNEL_BUILDER(HALVIK_D)
  ORVA_CHANNEL_BUILDER(MOSKEL)
  ORVA_CHANNEL_BUILDER(R7C)
  ORVA_CHANNEL_BUILDER(MOSKEL_ID)
  ORVA_CHANNEL_BUILDER(MOSKEL_V1)
  ORVA_CHANNEL_BUILDER(R5C)
  ORVA_CHANNEL_BUILDER(MoskelIdV2)
  ORVA_CHANNEL_BUILDER(HalvikTIR)
  ORVA_CHANNEL_BUILDER(R7)
#undef ORVA_CHANNEL_BUILDER
};

}  // namespace ORVA
