#pragma once
// A simulated scanner of one model over the real chain (orva-devhost, Wardmon, the core in this
// process): the device's Init builds the model's channels, and a test checks what each channel
// was built with and captures through it. One test file per model family uses it.
#include <cstdint>
#include <string>
#include <vector>

#include "chain.h"
#include "channel/IChannel.h"
#include "device/IDevice.h"
#include "image/Img8Bit.h"

namespace models_e2e {

// One capture mode of a channel: the step types of its list in order, and the size of the images
// it delivers ({0, 0}: not checked).
struct ModeRow {
  int32_t mode;
  std::vector<int32_t> steps;
  SIZE size;
};

class ModelRig : public device_e2e::Chain {
 protected:
  void TearDown() override;

  // Plugs a scanner of the model (a device-type name of the simulator), puts the scene on its
  // platen (empty: none), creates the device and runs its Init, whose result goes to *initResult
  // when asked for (otherwise it must succeed). Null when the device could not be created.
  ORVA::IDevice* Open(const std::string& model, const std::string& serial,
                      const std::string& scene = "finger", bool productionMode = false,
                      ORVA::StatusCode* initResult = nullptr);
  // The device's channel of that channel type; null (and a failure) when it has none.
  ORVA::IChannel* ChannelOf(int32_t channelType);

  // The channel's capture modes are the table's, in its order (NONE left aside); each mode, set
  // in turn on the activated channel, lists the table's steps and gives the table's size.
  void ExpectModes(ORVA::IChannel* channel, const std::vector<ModeRow>& table);
  // The channel's memory blocks, in order.
  void ExpectMemoryBlocks(ORVA::IChannel* channel, const std::vector<int32_t>& blocks);

  // Activates the channel, sets the mode with processing and captures count images; each must
  // have the mode's result size. The last image is copied into *last when given. Returns the size
  // of the last image ({0, 0} on failure).
  SIZE Capture(ORVA::IChannel* channel, int32_t mode, int count = 1, Img8Bit* last = nullptr);

  // Grey-level spread over a coarse grid: a finger leaves ridges, an empty platen does not.
  static int Spread(const Img8Bit& image);

  ORVA::IDevice* device_ = nullptr;
};

}  // namespace models_e2e
