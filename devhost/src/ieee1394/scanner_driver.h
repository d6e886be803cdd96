#pragma once
// The stand-in for the scanner's own IEEE 1394 driver, which is outside this system: it registers
// the scanner interface class for each device and serves the driver's thirteen I/O-control
// requests on it by passing them to the bus.
#include "devhost/km.h"
#include "devhost/ntstatus.h"

namespace devhost::ieee1394driver {

// Control codes of the driver (device type 0x22). Three share their numbers with Orvusb's codes;
// each driver sees only the requests of its own devices.
constexpr uint32_t kAsyncRead = 0x222009;
constexpr uint32_t kAsyncWrite = 0x22200D;
constexpr uint32_t kIsochAllocateBandwidth = 0x222014;
constexpr uint32_t kIsochAllocateChannel = 0x222018;
constexpr uint32_t kIsochAllocateResources = 0x22201C;
constexpr uint32_t kIsochAttachBuffers = 0x222022;
constexpr uint32_t kIsochFreeBandwidth = 0x222028;
constexpr uint32_t kIsochFreeChannel = 0x22202C;
constexpr uint32_t kIsochFreeResources = 0x222030;
constexpr uint32_t kIsochListen = 0x222034;
constexpr uint32_t kIsochStop = 0x222044;
constexpr uint32_t kGetMaxSpeedBetweenDevices = 0x222058;
constexpr uint32_t kCancelIsochTransfer = 0x22207C;

NtStatus DriverEntry(km::DriverObject* driver);

}  // namespace devhost::ieee1394driver
