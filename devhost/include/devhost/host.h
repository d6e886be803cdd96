#pragma once
// What the orva-devhost daemon (and in-process tests) call: one Host per process holds the I/O
// manager, the PnP and power managers, the USB bus and the USB driver. Every call is thread-safe.
// Completion callbacks and event callbacks run on devhost threads (or inline in the caller's
// thread when a request completes inside its dispatch); they must not call Close, Unplug,
// SetSystemPower or Unsubscribe.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devhost/ieee1394_function.h"
#include "devhost/ntstatus.h"
#include "devhost/usb_function.h"

namespace devhost {

namespace km {
struct DriverObject;
}
// The entry point of a function driver (the USB driver's is orvusb::DriverEntry,
// generic_usb_driver/orvusb.h).
using DriverEntryRoutine = NtStatus (*)(km::DriverObject* driver);

// Device-interface class the USB driver registers, as it appears in interface paths.
inline constexpr const char kUsbDeviceInterfaceClass[] = "{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
// Device-interface class the scanners' IEEE 1394 driver registers (the maker's own).
inline constexpr const char kIeee1394ScannerInterfaceClass[] = "{8d3f6a21-4c7e-4b95-a0d2-5e19c7b3f604}";

using DeviceId = uint64_t;
using HandleId = uint64_t;
using RequestId = uint64_t;
using SubscriptionId = uint64_t;

// Access asked for at open; codes that write to the device need kAccessWrite.
enum : uint32_t { kAccessRead = 1, kAccessWrite = 2 };

struct InterfaceInfo {
  // "\\?\usb#vid_7a2e&pid_0103#<serial>#{a5dcbf10-6530-11d2-901f-00c04fb951ed}", or for the
  // IEEE 1394 bus "\\?\1394#vud&orva&<unit>#<serial>#{8d3f6a21-4c7e-4b95-a0d2-5e19c7b3f604}"
  std::string path;
  std::string class_guid;  // lower case with braces, as in the path
  DeviceId device = 0;
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
  std::string serial;
  bool ieee1394 = false;  // on the IEEE 1394 bus (no vendor and product id)
};

// System power states in the kernel's numbering.
enum class SystemPower : uint32_t {
  kWorking = 1,
  kSleeping1 = 2,
  kSleeping2 = 3,
  kSleeping3 = 4,
  kHibernate = 5
};
// Device power states.
enum class DevicePower : uint32_t { kD0 = 1, kD1 = 2, kD2 = 3, kD3 = 4 };

struct HostEvent {
  enum class Kind {
    kInterfaceArrival,  // a device interface was enabled (path, class_guid, device)
    kInterfaceRemoval,  // a device interface was disabled
    kPowerSuspend,      // the system is about to sleep (power)
    kPowerResume,       // the system is back in the working state
  };
  Kind kind = Kind::kInterfaceArrival;
  std::string path;
  std::string class_guid;
  DeviceId device = 0;
  SystemPower power = SystemPower::kWorking;
};

// PnP requests the PnP manager can be told to send to a device stack (rebalance and eject paths).
enum class PnpAction { kQueryStop, kCancelStop, kStop, kStart, kQueryRemove, kCancelRemove };

// Pool accounting of the stand-in (all tags together).
struct PoolStats {
  uint64_t allocations = 0;  // successful allocations so far
  uint64_t frees = 0;        // frees so far
  uint64_t outstanding = 0;  // blocks allocated and not freed
  uint64_t bytes_outstanding = 0;
  uint64_t double_frees = 0;  // frees of a block not (or no longer) allocated
};

// Completion of an I/O-control request: final status and information (bytes returned).
// For buffered codes the output bytes have been copied into the caller's output buffer before
// the call; for direct codes the driver wrote them in place.
using IoCompletion = std::function<void(NtStatus status, uint64_t information)>;

struct HostOptions {
  // Time-outs of the kernel (5 s URB limit, 5 s query wait) follow a clock that only
  // AdvanceClock moves, so tests decide when they expire.
  bool manual_clock = false;
  // The function driver the PnP manager loads above every USB device. Required.
  DriverEntryRoutine usb_driver = nullptr;
};

class Host {
 public:
  // One per process; a second Create while one lives throws std::logic_error.
  static std::unique_ptr<Host> Create(const HostOptions& options = {});
  virtual ~Host() = default;

  // Connects the function to a new port of the USB bus. The PnP manager builds the device stack
  // with the USB driver and starts it; on success the device interface appears (arrival event).
  // A failed start is followed by removal; the start status is returned and *device is 0.
  virtual NtStatus Plug(std::shared_ptr<usb::UsbFunction> function, DeviceId* device) = 0;
  // The same for a device on the IEEE 1394 bus; the PnP manager loads the stand-in for the
  // scanners' own IEEE 1394 driver above it.
  virtual NtStatus PlugIeee1394(std::shared_ptr<ieee1394::Ieee1394Function> function, DeviceId* device) = 0;
  // surprise = true: the device left the bus (surprise removal, then removal).
  // surprise = false: orderly removal (query-remove; if the driver refuses, cancel-remove and
  // that status is returned and the device stays).
  // Open handles stay valid objects; their requests fail from then on.
  virtual NtStatus Unplug(DeviceId device, bool surprise) = 0;
  virtual std::vector<DeviceId> Devices() const = 0;
  // Enabled device interfaces, of one class or of every class when class_guid is empty.
  virtual std::vector<InterfaceInfo> Interfaces(const std::string& class_guid = {}) const = 0;

  // Opens a device interface by path (case-insensitive); access is kAccessRead | kAccessWrite.
  virtual NtStatus Open(const std::string& path, uint32_t access, HandleId* handle) = 0;
  // Sends an I/O-control request. Input is copied before the call returns; output must stay
  // valid until done runs. done runs exactly once. The return value is STATUS_PENDING when the
  // request is still outstanding, else the final status (done has then already run).
  virtual NtStatus DeviceIoControl(HandleId handle, uint32_t code, const void* input, uint32_t input_length,
                                   void* output, uint32_t output_length, IoCompletion done,
                                   RequestId* request = nullptr) = 0;
  // Cancels one outstanding request of the handle, or all of them.
  virtual void Cancel(HandleId handle, RequestId request) = 0;
  virtual void CancelAll(HandleId handle) = 0;
  // Cancels what is outstanding, waits until it has completed, then cleanup and close.
  virtual NtStatus Close(HandleId handle) = 0;

  // System power: kWorking resumes, any other state suspends (query, then set, to every stack).
  virtual NtStatus SetSystemPower(SystemPower state) = 0;
  // The device signals remote wakeup (completes an armed wait-wake request).
  virtual NtStatus SignalWake(DeviceId device) = 0;
  // Faults of the device's bus port (usb::Fault).
  virtual NtStatus InjectFault(DeviceId device, const usb::Fault& fault) = 0;
  virtual void ClearFaults(DeviceId device) = 0;
  // Faults of an IEEE 1394 device's bus port (ieee1394::Fault); STATUS_INVALID_PARAMETER for a
  // device on another bus.
  virtual NtStatus InjectIeee1394Fault(DeviceId device, const ieee1394::Fault& fault) = 0;
  // Sends one PnP request to the device's stack and returns the driver's status.
  virtual NtStatus SendPnp(DeviceId device, PnpAction action) = 0;

  virtual SubscriptionId Subscribe(std::function<void(const HostEvent&)> callback) = 0;
  virtual void Unsubscribe(SubscriptionId id) = 0;

  // Tests: the manual clock, pool accounting and failure injection.
  virtual void AdvanceClock(uint32_t milliseconds) = 0;
  virtual PoolStats Pool() const = 0;
  // The next `count` pool allocations after `skip` successful ones fail (0 count = off).
  virtual void FailPoolAllocations(uint32_t skip, uint32_t count) = 0;
};

}  // namespace devhost
