#pragma once
// The factory data of each model family (one file per family beside this one).
#include "sim/factory_data.h"

namespace sim {

FactoryData Ka1Ka2FactoryData();  // ORVAR7A: the finger and the palm channel
FactoryData Ka3FactoryData();     // ORVAR7B

}  // namespace sim
