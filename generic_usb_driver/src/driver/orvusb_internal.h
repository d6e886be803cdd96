/*
 * Defines the state and helpers that tie a USB driver's control, PnP and power paths together. The
 * device extension, reached with Ext(), is shared by them: a device control request raises
 * IoCount, tests the states, and gives the count back when done, while stop, remove and power-down
 * wait on events driven by that count. A staged transfer keeps its list inside the main request,
 * reached with TransferContext(). CompleteIrp ends a request, which must not be touched
 * afterwards.
 */
#pragma once
// Orvusb's per-device state and the routines its parts share.
#include <atomic>
#include <cstddef>

#include "devhost/km.h"
#include "devhost/usb_km.h"
#include "generic_usb_driver/orvusb.h"
#include "generic_usb_driver/orvusb_ioctl.h"

namespace orvusb {

using namespace devhost::km;
using devhost::NtStatus;

// Device control and open are accepted only in Working. PendingStop and PendingRemove can be
// undone with Orvusb_RestorePnpState.
enum OrvusbPnpState : uint32_t {
  NotStarted = 0,
  Stopped = 1,
  Working = 2,
  PendingStop = 3,
  PendingRemove = 4,
  SurpriseRemoved = 5,
  Removed = 6,
};

constexpr uint32_t kMaxPipeSlots = 30;

// Pool tags.
constexpr uint32_t TAG_GEN = MakeTag("gen");
// Differs from TAG_GEN only in letter case; it marks the records of the power code.
constexpr uint32_t TAG_POWER = MakeTag("GEN");
constexpr uint32_t TAG_BUFF = MakeTag("buff");
constexpr uint32_t TAG_STAGE_TABLE = MakeTag("urb ");
constexpr uint32_t TAG_STAGE = MakeTag("src ");
constexpr uint32_t TAG_STAGE_URB = MakeTag("surb");

// Time limit of a synchronous URB.
constexpr int64_t kUrbTimeoutMs = 5000;
// Query-stop and query-remove give up after this long with STATUS_DEVICE_BUSY.
constexpr int64_t kQueryWaitMs = 5000;

// Link of a circular list, embedded in the listed object. The head is a bare link too, so
// inserting and removing need no null checks.
struct ListEntry {
  ListEntry* flink;
  ListEntry* blink;
};
inline void InitializeListHead(ListEntry* head) {
  head->flink = head->blink = head;
}
inline bool IsListEmpty(const ListEntry* head) {
  return head->flink == head;
}
// Adds before the head, which is the tail of the ring. With an empty list head->blink is the head
// itself, so both of its links end up at the entry.
inline void InsertTailList(ListEntry* head, ListEntry* entry) {
  entry->flink = head;
  entry->blink = head->blink;
  head->blink->flink = entry;
  head->blink = entry;
}
// Leaves the entry pointing at itself, so removing it a second time changes nothing.
inline void RemoveEntryList(ListEntry* entry) {
  entry->blink->flink = entry->flink;
  entry->flink->blink = entry->blink;
  entry->flink = entry->blink = entry;
}
// Steps back from an embedded link to its object. If the field lies at offset 8, a link at 0x1008
// gives the object at 0x1000.
#define ORVUSB_CONTAINING_RECORD(address, type, field) \
  reinterpret_cast<type*>(reinterpret_cast<char*>(address) - offsetof(type, field))

struct ORVUSB_DEVICE_EXTENSION {
  DeviceObject* SelfDevice = nullptr;
  DeviceObject* LowerDevice = nullptr;
  DeviceObject* PhysicalDevice = nullptr;
  UsbConfigurationDescriptor* ConfigDescriptor = nullptr;
  ConfigurationHandle ConfigHandle = nullptr;
  UsbdInterfaceInformation** InterfaceTable = nullptr;
  uint32_t InterfaceCount = 0;  // entries of InterfaceTable
  UsbdPipeInformation* PipeSlots[kMaxPipeSlots] = {};
  uint32_t PipeCount = 0;
  uint32_t StatusWord = 0;
  UsbDeviceDescriptor* DeviceDescriptor = nullptr;
  // Filled by QueryCapabilities after the lower drivers have answered. The power code reads the
  // device states and the deepest wake state from it.
  DeviceCapabilities Capabilities;
  // Set when IoCount falls to 1 and reset when it rises to 2. It is a synchronization event, so a
  // satisfied wait consumes the signal.
  Event StopEvent;
  // Set when IoCount reaches 0, which lets RemoveDevice go on to free the device.
  Event RemoveEvent;
  // Covers the count and the event change that follows from it, so the two cannot get out of step.
  SpinLock IoCountLock;
  // One for the device object plus one for each request being counted: 1 means idle, 0 means the
  // device may be deleted.
  int32_t IoCount = 0;
  SpinLock PnpStateLock;
  std::atomic<uint32_t> PnpState{NotStarted};
  // Holds a single step of history, so only the latest state change can be undone.
  std::atomic<uint32_t> PreviousPnpState{NotStarted};
  UnicodeString InterfaceName;
  // Ownership token of the wait-wake request: whoever exchanges it for null and gets the request
  // back has taken it.
  std::atomic<Irp*> WaitWakeIrp{nullptr};
  // Set by both the canceller and the completion routine once the canceller has taken the request;
  // the one that finds it already 1 finishes the request.
  std::atomic<int32_t> WaitWakeClaimed{0};
  // 1 from the issue until the callback, so that a second wait-wake is refused meanwhile.
  std::atomic<int32_t> WaitWakeOutstanding{0};
  std::atomic<bool> RemoteWakeup{false};
  // Catches a cancel that comes before the dispatch routine has stored the request in WaitWakeIrp.
  std::atomic<int32_t> WaitWakeCancelRequested{0};
  std::atomic<uint32_t> SystemPowerState{PowerSystemWorking};
  std::atomic<uint32_t> DevicePowerState{PowerDeviceD0};
};

// Per-open record kept in the file object.
struct ORVUSB_OPEN_RECORD {
  uint32_t reserved;
};

// One stage of a staged transfer.
struct ORVUSB_STAGE_CONTEXT {
  Irp* MainIrp;
  ListEntry RequestLink;
  ListEntry CancelLink;
  std::atomic<int32_t> ReferenceCount;
  Irp* StageIrp;
  Urb* StageUrb;
  Mdl* PartialMdl;
  uint32_t StageLength;
  ORVUSB_DEVICE_EXTENSION* Extension;
};

// Kept in the main request's driver-context area while the transfer runs.
struct ORVUSB_TRANSFER_CONTEXT {
  ListEntry StageList;
  uint8_t ShortStageSeen;
  uint8_t CancelWalkStarted;  // the stages are cancelled once, whoever starts first
};
// TransferContext lays this struct over raw bytes of the request, so a larger one would overwrite
// the fields behind them.
static_assert(sizeof(ORVUSB_TRANSFER_CONTEXT) <= sizeof(Irp::driver_context), "fits the driver context");

inline ORVUSB_DEVICE_EXTENSION* Ext(DeviceObject* d) {
  return static_cast<ORVUSB_DEVICE_EXTENSION*>(d->extension);
}
inline ORVUSB_TRANSFER_CONTEXT* TransferContext(Irp* irp) {
  return reinterpret_cast<ORVUSB_TRANSFER_CONTEXT*>(irp->driver_context);
}

// Returns the status argument rather than reading it back, because the request may be gone after
// CompleteRequest.
inline NtStatus CompleteIrp(Irp* irp, NtStatus status, uint64_t information) {
  irp->io_status.status = status;
  irp->io_status.information = information;
  CompleteRequest(irp);
  return status;
}

// entry.cpp
NtStatus Orvusb_AddDevice(DriverObject* driver, DeviceObject* physical_device);
NtStatus Orvusb_DispatchCreate(DeviceObject* device, Irp* irp);
NtStatus Orvusb_DispatchClose(DeviceObject* device, Irp* irp);
NtStatus Orvusb_DispatchCleanup(DeviceObject* device, Irp* irp);
NtStatus Orvusb_DispatchPassDown(DeviceObject* device, Irp* irp);
void Orvusb_Unload(DriverObject* driver);
// control.cpp
NtStatus Orvusb_DispatchDeviceControl(DeviceObject* device, Irp* irp);
// transfer.cpp
NtStatus Orvusb_TransferPipe(DeviceObject* device, Irp* irp);
NtStatus Orvusb_StartStagedTransfer(DeviceObject* device, UsbdPipeInformation* pipe, Irp* irp,
                                    uint32_t length);
NtStatus Orvusb_StageComplete(DeviceObject* device, Irp* irp, void* context);
void Orvusb_CancelTransfer(DeviceObject* device, Irp* irp);
NtStatus Orvusb_ResetPipe(DeviceObject* device, Irp* irp);
void Orvusb_AbortPipe(DeviceObject* device, uint32_t pipe_index);
NtStatus Orvusb_AbortPipes(DeviceObject* device);
// config.cpp
NtStatus Orvusb_StartDevice(DeviceObject* device, Irp* irp);
NtStatus Orvusb_ReadDescriptors(DeviceObject* device);
NtStatus Orvusb_GetDescriptor(DeviceObject* device, uint8_t type, uint32_t length, void** block);
NtStatus Orvusb_SelectConfiguration(DeviceObject* device);
NtStatus Orvusb_ReleaseConfiguration(DeviceObject* device);
void Orvusb_FreeInterfaceInfo(DeviceObject* device);
// The callers in control.cpp keep ownership of the URB: they read its result fields and free it
// after this returns.
NtStatus Orvusb_SubmitUrbSync(DeviceObject* device, Urb* urb);
// Returns with the request back in the caller's hands, which still has to complete it.
NtStatus Orvusb_ForwardAndWait(DeviceObject* device, Irp* irp);
NtStatus Orvusb_SignalEventComplete(DeviceObject* device, Irp* irp, void* context);
// pnp.cpp
int32_t Orvusb_IoIncrement(ORVUSB_DEVICE_EXTENSION* ext);
int32_t Orvusb_IoDecrement(ORVUSB_DEVICE_EXTENSION* ext);
void Orvusb_SetPnpState(ORVUSB_DEVICE_EXTENSION* ext, OrvusbPnpState state);
void Orvusb_RestorePnpState(ORVUSB_DEVICE_EXTENSION* ext);
NtStatus Orvusb_DispatchPnp(DeviceObject* device, Irp* irp);
// power.cpp
NtStatus Orvusb_DispatchPower(DeviceObject* device, Irp* irp);
NtStatus Orvusb_IssueWaitWake(ORVUSB_DEVICE_EXTENSION* ext);
void Orvusb_CancelWaitWake(ORVUSB_DEVICE_EXTENSION* ext);

}  // namespace orvusb
