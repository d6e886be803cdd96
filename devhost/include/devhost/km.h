#pragma once
// The kernel stand-in as a driver sees it: request packets with stack locations, completion and
// cancel routines, device objects and attachment, pool memory with tags, events, spin locks, work
// items, the power manager calls and device interfaces. Shaped after what the USB driver needs.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "devhost/ntstatus.h"

namespace devhost::km {

struct DeviceObject;
struct DriverObject;
struct Irp;
struct Mdl;

// ---- status codes only a driver sees
constexpr NtStatus STATUS_TIMEOUT = 0x00000102;

// ---- pool
constexpr uint32_t MakeTag(const char* s) {
  uint32_t t = 0;
  for (int i = 0; i < 4; ++i) {
    uint32_t c = s[i] ? static_cast<uint8_t>(s[i]) : ' ';
    t |= c << (8 * i);
    if (!s[i]) {
      for (int j = i + 1; j < 4; ++j) t |= uint32_t(' ') << (8 * j);
      break;
    }
  }
  return t;
}

// Non-paged pool. Returns nullptr when the allocation fails (also when a test injects failures).
void* AllocatePool(size_t bytes, uint32_t tag);
// Frees a block; a block freed twice (or never allocated) is counted and otherwise ignored.
void FreePool(void* block);
// Frees *block if set and clears the pointer.
template <class T>
void FreePoolAndClear(T*& block) {
  if (block) {
    FreePool(block);
    block = nullptr;
  }
}
// Outstanding blocks of one tag (tests).
uint64_t PoolBlocksOfTag(uint32_t tag);

// ---- processor level (kept for the shape of the calls; the stand-in does not model it)
using Irql = uint8_t;
constexpr Irql PASSIVE_LEVEL = 0;
constexpr Irql DISPATCH_LEVEL = 2;

class SpinLock {
 public:
  void Acquire(Irql* old) {
    mutex_.lock();
    if (old) *old = PASSIVE_LEVEL;
  }
  void Release(Irql) { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

// The system cancel spin lock: guards cancel routines and what drivers guard with it.
void AcquireCancelSpinLock(Irql* old);
void ReleaseCancelSpinLock(Irql old);

// ---- events and the clock
enum class EventType { kNotification, kSynchronization };  // manual reset, auto reset

class Event {
 public:
  Event() = default;
  Event(EventType type, bool signalled) { Initialize(type, signalled); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  void Initialize(EventType type, bool signalled);
  // Returns the previous state.
  bool Set();
  void Reset();
  bool IsSignalled() const;
  // Waits at most timeout_ms (-1: no limit) on the kernel clock: STATUS_SUCCESS or STATUS_TIMEOUT.
  NtStatus Wait(int64_t timeout_ms);

 private:
  friend class ClockWaiters;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  EventType type_ = EventType::kNotification;
  bool signalled_ = false;
};

// Milliseconds of the kernel clock (the manual clock in tests).
uint64_t TickMs();

// ---- memory descriptor lists
struct Mdl {
  Mdl* next = nullptr;
  uint8_t* virtual_address = nullptr;
  uint32_t byte_count = 0;
  bool partial = false;
};
// Describes [va, va + length); counted in the pool under tag "Mdl ". nullptr when it fails.
Mdl* AllocateMdl(void* va, uint32_t length);
// Makes target describe [va, va + length) of source's range (va inside source's range).
void BuildPartialMdl(Mdl* source, Mdl* target, void* va, uint32_t length);
void FreeMdl(Mdl* mdl);
inline void* MdlVirtualAddress(const Mdl* mdl) {
  return mdl->virtual_address;
}
inline uint32_t MdlByteCount(const Mdl* mdl) {
  return mdl->byte_count;
}
// The system address of the locked pages (nullptr when they cannot be mapped).
void* MdlSystemAddress(Mdl* mdl);

// ---- file objects
constexpr uint32_t kFileReadAccess = 1;   // = devhost::kAccessRead
constexpr uint32_t kFileWriteAccess = 2;  // = devhost::kAccessWrite
struct FileObject {
  void* fs_context = nullptr;   // the driver's per-open record
  uint32_t granted_access = 0;  // devhost::kAccessRead / kAccessWrite
  DeviceObject* device = nullptr;
};

// ---- power
enum class PowerStateType { kSystem = 0, kDevice = 1 };
// Values as in devhost::SystemPower / devhost::DevicePower; 0 means unspecified.
using SystemPowerState = uint32_t;
using DevicePowerState = uint32_t;
constexpr SystemPowerState PowerSystemUnspecified = 0;
constexpr SystemPowerState PowerSystemWorking = 1;
constexpr SystemPowerState PowerSystemSleeping1 = 2;
constexpr SystemPowerState PowerSystemSleeping3 = 4;
constexpr SystemPowerState PowerSystemHibernate = 5;
constexpr SystemPowerState PowerSystemShutdown = 6;
constexpr SystemPowerState PowerSystemMaximum = 7;
constexpr DevicePowerState PowerDeviceUnspecified = 0;
constexpr DevicePowerState PowerDeviceD0 = 1;
constexpr DevicePowerState PowerDeviceD1 = 2;
constexpr DevicePowerState PowerDeviceD2 = 3;
constexpr DevicePowerState PowerDeviceD3 = 4;

// 64 bytes, as the lower drivers fill it.
struct DeviceCapabilities {
  uint16_t size = sizeof(DeviceCapabilities);
  uint16_t version = 1;
  uint32_t flags = 0;  // kCap* bits
  uint32_t address = 0xFFFFFFFF;
  uint32_t ui_number = 0xFFFFFFFF;
  DevicePowerState device_state[PowerSystemMaximum] = {};  // by system state
  SystemPowerState system_wake = PowerSystemUnspecified;
  DevicePowerState device_wake = PowerDeviceUnspecified;
  uint32_t d1_latency = 0, d2_latency = 0, d3_latency = 0;
};
static_assert(sizeof(DeviceCapabilities) == 64, "capabilities record is 64 bytes");
constexpr uint32_t kCapDeviceD1 = 1u << 0;
constexpr uint32_t kCapDeviceD2 = 1u << 1;
constexpr uint32_t kCapRemovable = 1u << 4;
constexpr uint32_t kCapSurpriseRemovalOK = 1u << 9;
constexpr uint32_t kCapWakeFromD2 = 1u << 12;

// ---- request packets
constexpr uint8_t IRP_MJ_CREATE = 0x00;
constexpr uint8_t IRP_MJ_CLOSE = 0x02;
constexpr uint8_t IRP_MJ_READ = 0x03;
constexpr uint8_t IRP_MJ_WRITE = 0x04;
constexpr uint8_t IRP_MJ_DEVICE_CONTROL = 0x0E;
constexpr uint8_t IRP_MJ_INTERNAL_DEVICE_CONTROL = 0x0F;
constexpr uint8_t IRP_MJ_CLEANUP = 0x12;
constexpr uint8_t IRP_MJ_POWER = 0x16;
constexpr uint8_t IRP_MJ_SYSTEM_CONTROL = 0x17;
constexpr uint8_t IRP_MJ_PNP = 0x1B;
constexpr uint8_t IRP_MJ_MAXIMUM_FUNCTION = 0x1B;

constexpr uint8_t IRP_MN_START_DEVICE = 0x00;
constexpr uint8_t IRP_MN_QUERY_REMOVE_DEVICE = 0x01;
constexpr uint8_t IRP_MN_REMOVE_DEVICE = 0x02;
constexpr uint8_t IRP_MN_CANCEL_REMOVE_DEVICE = 0x03;
constexpr uint8_t IRP_MN_STOP_DEVICE = 0x04;
constexpr uint8_t IRP_MN_QUERY_STOP_DEVICE = 0x05;
constexpr uint8_t IRP_MN_CANCEL_STOP_DEVICE = 0x06;
constexpr uint8_t IRP_MN_QUERY_CAPABILITIES = 0x09;
constexpr uint8_t IRP_MN_SURPRISE_REMOVAL = 0x17;

constexpr uint8_t IRP_MN_WAIT_WAKE = 0x00;
constexpr uint8_t IRP_MN_POWER_SEQUENCE = 0x01;
constexpr uint8_t IRP_MN_SET_POWER = 0x02;
constexpr uint8_t IRP_MN_QUERY_POWER = 0x03;

// Control bits of a stack location.
constexpr uint8_t SL_PENDING_RETURNED = 0x01;
constexpr uint8_t SL_INVOKE_ON_CANCEL = 0x20;
constexpr uint8_t SL_INVOKE_ON_SUCCESS = 0x40;
constexpr uint8_t SL_INVOKE_ON_ERROR = 0x80;

using CompletionRoutine = NtStatus (*)(DeviceObject* device, Irp* irp, void* context);
using CancelRoutine = void (*)(DeviceObject* device, Irp* irp);
using DispatchRoutine = NtStatus (*)(DeviceObject* device, Irp* irp);

// I/O-control codes: device type << 16 | access << 14 | function << 2 | method.
constexpr uint32_t METHOD_BUFFERED = 0;
constexpr uint32_t METHOD_IN_DIRECT = 1;
constexpr uint32_t METHOD_OUT_DIRECT = 2;
constexpr uint32_t METHOD_NEITHER = 3;
constexpr uint32_t FILE_DEVICE_UNKNOWN = 0x22;
constexpr uint32_t FILE_ANY_ACCESS = 0;
constexpr uint32_t ControlCode(uint32_t type, uint32_t function, uint32_t method, uint32_t access) {
  return (type << 16) | (access << 14) | (function << 2) | method;
}
constexpr uint32_t ControlMethod(uint32_t code) {
  return code & 3;
}

struct IoStackLocation {
  uint8_t major = 0;
  uint8_t minor = 0;
  uint8_t control = 0;
  DeviceObject* device = nullptr;
  FileObject* file = nullptr;
  CompletionRoutine completion = nullptr;
  void* context = nullptr;
  struct {
    uint32_t output_length = 0;
    uint32_t input_length = 0;
    uint32_t code = 0;
    void* type3_input = nullptr;
  } ioctl;
  struct {
    void* argument1 = nullptr;
    void* argument2 = nullptr;
    void* argument3 = nullptr;
    void* argument4 = nullptr;
  } others;
  struct {
    PowerStateType type = PowerStateType::kSystem;
    uint32_t state = 0;  // SystemPowerState or DevicePowerState by type
    uint32_t shutdown_type = 0;
  } power;
  struct {
    SystemPowerState power_state = 0;
  } wait_wake;
  struct {
    DeviceCapabilities* capabilities = nullptr;
  } capabilities;
};

struct IoStatusBlock {
  NtStatus status = STATUS_SUCCESS;
  uint64_t information = 0;
};

class IrpOwner;  // the I/O manager or power manager part that gets the request at the end

struct Irp {
  IoStatusBlock io_status;
  void* system_buffer = nullptr;
  Mdl* mdl = nullptr;
  std::atomic<bool> cancel{false};
  std::atomic<CancelRoutine> cancel_routine{nullptr};
  Irql cancel_irql = PASSIVE_LEVEL;
  bool pending_returned = false;
  void* driver_context[4] = {};
  int8_t stack_count = 0;
  int8_t current_location = 0;  // stack_count + 1 while no driver has the request
  IoStackLocation* stack = nullptr;
  // Stand-in bookkeeping.
  IrpOwner* owner = nullptr;
  void* owner_context = nullptr;
  void* owner_data[2] = {};
  std::atomic<bool> completed{false};
};

class IrpOwner {
 public:
  virtual ~IrpOwner() = default;
  // Every stack location has run its completion; the request is back with its originator.
  virtual void OnIrpComplete(Irp* irp) = 0;
};

// Allocates a request with stack_size locations (counted under tag "Irp "); nullptr on failure.
Irp* AllocateIrp(int8_t stack_size);
void FreeIrp(Irp* irp);
inline IoStackLocation* CurrentStackLocation(Irp* irp) {
  return &irp->stack[irp->current_location - 1];
}
inline IoStackLocation* NextStackLocation(Irp* irp) {
  return &irp->stack[irp->current_location - 2];
}
inline void SkipCurrentStackLocation(Irp* irp) {
  ++irp->current_location;
}
void CopyCurrentStackLocationToNext(Irp* irp);
void SetCompletionRoutine(Irp* irp, CompletionRoutine routine, void* context, bool on_success, bool on_error,
                          bool on_cancel);
inline void MarkIrpPending(Irp* irp) {
  CurrentStackLocation(irp)->control |= SL_PENDING_RETURNED;
}
inline CancelRoutine SetCancelRoutine(Irp* irp, CancelRoutine routine) {
  return irp->cancel_routine.exchange(routine);
}
// Sends the request to the driver of device (its next stack location becomes current).
NtStatus CallDriver(DeviceObject* device, Irp* irp);
// Runs the completion routines bottom-up and hands the request back to its originator.
void CompleteRequest(Irp* irp);
// Sets the cancel flag and calls the cancel routine (with the cancel spin lock held; the routine
// releases it). Returns whether a cancel routine was called.
bool CancelIrp(Irp* irp);

// An internal device-control request with no buffers whose completion sets event and copies the
// status into *status; the request frees itself. nullptr when it cannot be built.
Irp* BuildInternalDeviceControl(uint32_t code, DeviceObject* device, Event* event, IoStatusBlock* status);

// ---- device objects
constexpr uint32_t DO_BUFFERED_IO = 0x0004;
constexpr uint32_t DO_DIRECT_IO = 0x0010;
constexpr uint32_t DO_DEVICE_INITIALIZING = 0x0080;
constexpr uint32_t DO_POWER_PAGABLE = 0x2000;
constexpr uint32_t FILE_DEVICE_SECURE_OPEN = 0x0100;

using AddDeviceRoutine = NtStatus (*)(DriverObject* driver, DeviceObject* physical_device);
using UnloadRoutine = void (*)(DriverObject* driver);

struct DriverObject {
  std::string name;
  DispatchRoutine major_function[IRP_MJ_MAXIMUM_FUNCTION + 1] = {};
  AddDeviceRoutine add_device = nullptr;
  UnloadRoutine unload = nullptr;
};

struct DeviceObject {
  DriverObject* driver = nullptr;
  DeviceObject* attached_device = nullptr;  // the device attached above this one
  DeviceObject* attached_to = nullptr;      // the device this one is attached to
  void* extension = nullptr;
  uint32_t flags = 0;
  uint32_t characteristics = 0;
  uint32_t device_type = 0;
  int8_t stack_size = 1;
  bool deleted = false;
  void (*destroy_extension)(void*) = nullptr;
  void* bus_context = nullptr;  // the bus driver's port (physical device objects)
};

// Creates a device object whose extension is a value-initialised Ext.
NtStatus CreateDeviceRaw(DriverObject* driver, void* extension, void (*destroy)(void*), uint32_t device_type,
                         uint32_t characteristics, bool exclusive, DeviceObject** device);
template <class Ext>
NtStatus CreateDevice(DriverObject* driver, uint32_t device_type, uint32_t characteristics, bool exclusive,
                      DeviceObject** device) {
  Ext* ext = new (std::nothrow) Ext();
  if (!ext) return STATUS_INSUFFICIENT_RESOURCES;
  NtStatus s = CreateDeviceRaw(
      driver, ext, [](void* p) { delete static_cast<Ext*>(p); }, device_type, characteristics, exclusive,
      device);
  if (!NtSuccess(s)) delete ext;
  return s;
}
// The device object stays readable until the PnP manager drops the stack; the driver must not use
// it afterwards.
void DeleteDevice(DeviceObject* device);
// Attaches source on top of the stack that target is in; returns the device below, or nullptr.
DeviceObject* AttachDeviceToDeviceStack(DeviceObject* source, DeviceObject* target);
void DetachDevice(DeviceObject* lower);

// ---- work items (delayed work queue)
struct WorkItem;
using WorkItemRoutine = void (*)(DeviceObject* device, void* context);
WorkItem* AllocateWorkItem(DeviceObject* device);  // counted under tag "Work"
void QueueWorkItem(WorkItem* item, WorkItemRoutine routine, void* context);
void FreeWorkItem(WorkItem* item);

// ---- power manager
using PowerCompletion = void (*)(DeviceObject* device, uint8_t minor, uint32_t state, void* context,
                                 const IoStatusBlock* status);
// Builds a power request for the stack of physical_device and sends it to the top of that stack;
// completion runs when it is back. STATUS_PENDING once sent.
NtStatus RequestPowerIrp(DeviceObject* physical_device, uint8_t minor, uint32_t state,
                         PowerCompletion completion, void* context, Irp** irp);
void StartNextPowerIrp(Irp* irp);
inline NtStatus PoCallDriver(DeviceObject* device, Irp* irp) {
  return CallDriver(device, irp);
}
// Tells the power manager the device's new power state.
void SetPowerState(DeviceObject* device, PowerStateType type, uint32_t state);

// ---- device interfaces
struct UnicodeString {
  uint16_t length = 0;  // bytes
  uint16_t maximum_length = 0;
  char16_t* buffer = nullptr;
};
void FreeUnicodeString(UnicodeString* s);
std::string NarrowName(const UnicodeString& s);

struct Guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
std::string GuidText(const Guid& g);  // "{a5dcbf10-6530-11d2-901f-00c04fb951ed}"

// Registers an interface of the class on the physical device; name receives its symbolic link
// name (a pool string, freed with FreeUnicodeString).
NtStatus RegisterDeviceInterface(DeviceObject* physical_device, const Guid& interface_class,
                                 UnicodeString* name);
NtStatus SetDeviceInterfaceState(const UnicodeString* name, bool enable);

// ---- debug output (stderr when ORVA_DEVHOST_DEBUG is set)
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace devhost::km
