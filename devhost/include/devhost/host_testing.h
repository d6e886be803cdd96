#pragma once
// Test access to the device stacks of a host (to send requests the PnP manager would not send).
#include <functional>

#include "devhost/host.h"
#include "devhost/km.h"

namespace devhost::testing {

// The top of the device's stack, or nullptr when the device is gone.
km::DeviceObject* StackTop(Host& host, DeviceId device);
// The function driver's device object, readable until the device's objects are released.
km::DeviceObject* FunctionDevice(Host& host, DeviceId device);
// Sees the final status of every power request a driver asked for, just before the driver's
// callback runs (on the completing thread). An empty function stops it.
void ObservePowerRequests(std::function<void(uint8_t minor, NtStatus status)> observer);
// Hands the completion of the buffers an isochronous frame filled to hook, on the bus's
// transmitting thread, in place of completing them at once; the buffers are off the bus's lists
// already, as a real bus's are between its taking and its completing them. The hook must call
// complete exactly once. An empty function stops it.
void HoldIsochCompletions(std::function<void(const std::function<void()>& complete)> hook);

}  // namespace devhost::testing
