// The creators of the channels that build their capture modes themselves.
#include <new>

#include "models/ChannelFactory.h"
#include "models/ChannelHalvikTIR.h"
#include "models/ChannelMoskelIdV2.h"

namespace ORVA {
namespace {

template <typename C>
Channel* create(device_io::Device* comm, int32_t type, bool production, int32_t mask, IConfigTable* config) {
  // The last two arguments change places here: the creators take mask before config, the
  // constructor config before mask. A failed allocation gives null, while an exception from the
  // constructor itself passes straight to the caller.
  C* channel = new (std::nothrow) C(comm, type, production, config, mask);
  if (!channel) return nullptr;
  try {
    // Runs only once the constructor has finished, on a channel that nobody else holds yet. If it
    // throws, the half-prepared channel is deleted before the exception goes on.
    channel->_InitializeCaptureModes();
  } catch (...) {
    delete channel;
    throw;
  }
  return channel;
}

}  // namespace

Channel* ChannelFactory::CreateInstance_MoskelIdV2(device_io::Device* comm, int32_t type, bool production,
                                                   int32_t mask, IConfigTable* config) {
  return create<ChannelMoskelIdV2>(comm, type, production, mask, config);
}

Channel* ChannelFactory::CreateInstance_HalvikTIR(device_io::Device* comm, int32_t type, bool production,
                                                  int32_t mask, IConfigTable* config) {
  return create<ChannelHalvikTIR>(comm, type, production, mask, config);
}

}  // namespace ORVA
