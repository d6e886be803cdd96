#pragma once
// State of the kernel stand-in shared by its parts; the host configures it.
#include <cstdint>
#include <functional>
#include <string>

#include "devhost/host.h"
#include "devhost/km.h"

namespace devhost::km::internal {

// Pool
void* AllocateInternal(size_t bytes, uint32_t tag);  // never fails by injection
PoolStats PoolStatistics();
// Requests of the I/O and power managers (not subject to injected failures).
Irp* AllocateIrpInternal(int8_t stack_size);
void SetPoolFailures(uint32_t skip, uint32_t count);

// Clock
void SetManualClock(bool manual);
void AdvanceClock(uint32_t ms);

// Work queue
void StopWorkQueue();

// Device interfaces: the host names and switches them.
struct InterfaceHooks {
  std::function<std::string(DeviceObject* physical_device, const Guid& interface_class)> make_name;
  std::function<NtStatus(const std::string& name, bool enable)> set_state;
};
void SetInterfaceHooks(InterfaceHooks hooks);

// The top of the stack a device object is in.
DeviceObject* StackTop(DeviceObject* device);
// Frees device objects deleted by their drivers (after the PnP manager dropped the stack).
void ReleaseDeletedDevice(DeviceObject* device);

}  // namespace devhost::km::internal
