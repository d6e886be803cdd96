#pragma once
// The channel every builder makes until the model configurations land: a small model of four
// capture modes on the transport's image stream (the raw frame, a flat 500 ppi image through a
// short step list, a rolled 500 ppi print through the rolling step, and a 2 x 2 micro-scan at
// 1000 ppi). The three finished modes drop the line analyzer's columns at the end of each row
// first; the raw mode keeps them.
#include <cstdint>

#include "models/ChannelFactory.h"

namespace ORVA {

struct TestModelMode {
  int32_t mode;
  int32_t camMode;
};

// Camera modes the model asks the scanner for, per capture mode, in the order the channel gets
// them (the micro-scan first, so that the warm-up of the last mode needs no scan table; the modes
// of one camera mode next to each other, so that the camera is set once for them).
inline constexpr TestModelMode kTestModelModes[] = {{3 /* FINGER_FLAT_1000 */, 0x85},
                                                    {4 /* FINGER_FLAT_0500 */, 0x85},
                                                    {6 /* FINGER_ROLL_0500 */, 0x85},
                                                    {28 /* RAW */, 0x81}};

// The rolled mode's roll method: the least-error merge of a 500 ppi horizontal roll, with the
// flexible merge to switch to (selector 1).
inline constexpr int32_t kTestModelRollSelector = 3;

Channel* CreateTestModelChannel(const ChannelArguments& arguments);

}  // namespace ORVA
