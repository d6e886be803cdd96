#pragma once
// The channel every builder makes until the model configurations land: a small model of three
// capture modes on the transport's image stream (the raw frame, a flat 500 ppi image through a
// short step list, and a 2 x 2 micro-scan at 1000 ppi).
#include <cstdint>

#include "models/ChannelFactory.h"

namespace ORVA {

struct TestModelMode {
  int32_t mode;
  int32_t camMode;
};

// Camera modes the model asks the scanner for, per capture mode, in the order the channel gets
// them (the micro-scan first, so that the warm-up of the last mode needs no scan table).
inline constexpr TestModelMode kTestModelModes[] = {
    {3 /* FINGER_FLAT_1000 */, 0x11}, {4 /* FINGER_FLAT_0500 */, 0x10}, {28 /* RAW */, 0x12}};

Channel* CreateTestModelChannel(const ChannelArguments& arguments);

}  // namespace ORVA
