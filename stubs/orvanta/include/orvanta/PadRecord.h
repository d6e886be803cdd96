#pragma once
// The pad record of the scanner at a manager index, reached through the core: the device is
// created, its transport opened for the call and everything released afterwards.
#include <cstdint>
#include <functional>

#include "device/Manager.h"
#include "scanner/Fram.h"

namespace orvanta {

// Runs use with the scanner's FRAM record; its result is returned. ERR_NOT_SUPPORTED for a model
// without the record, the creation's or the transport's failure otherwise.
ORVA::StatusCode WithPadRecord(ORVA::IManager* manager, uint32_t index,
                               const std::function<ORVA::StatusCode(ORVA::IFram&)>& use);

}  // namespace orvanta
