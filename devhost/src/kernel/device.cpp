// Device objects and their stacks.
#include <mutex>

#include "kernel_internal.h"

namespace devhost::km {

namespace {
// One lock guards the links of all stacks. It is allocated and never freed, so it stays usable
// during static destruction.
std::mutex& StackLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}
}  // namespace

// On success the device carries the extension and the function that destroys it. On failure the
// extension is left untouched and still belongs to the caller.
NtStatus CreateDeviceRaw(DriverObject* driver, void* extension, void (*destroy)(void*), uint32_t device_type,
                         uint32_t characteristics, bool /*exclusive*/, DeviceObject** device) {
  auto* d = new (std::nothrow) DeviceObject();
  if (!d) return STATUS_INSUFFICIENT_RESOURCES;
  d->driver = driver;
  d->extension = extension;
  d->destroy_extension = destroy;
  d->device_type = device_type;
  d->characteristics = characteristics;
  d->flags = DO_DEVICE_INITIALIZING;
  d->stack_size = 1;
  *device = d;
  return STATUS_SUCCESS;
}

// Only marks the object, so pointers to it and its extension hold until ReleaseDeletedDevice frees
// both.
void DeleteDevice(DeviceObject* device) {
  std::lock_guard<std::mutex> lock(StackLock());
  device->deleted = true;
}

// Climbs from target to the current top and returns that device, which need not be target. On a
// top with stack_size 1, source gets 2.
DeviceObject* AttachDeviceToDeviceStack(DeviceObject* source, DeviceObject* target) {
  std::lock_guard<std::mutex> lock(StackLock());
  DeviceObject* top = target;
  while (top->attached_device) top = top->attached_device;
  if (top->deleted) return nullptr;
  top->attached_device = source;
  source->attached_to = top;
  source->stack_size = static_cast<int8_t>(top->stack_size + 1);
  return top;
}

// Takes the lower device, as returned by AttachDeviceToDeviceStack, not the one being detached.
void DetachDevice(DeviceObject* lower) {
  std::lock_guard<std::mutex> lock(StackLock());
  if (DeviceObject* upper = lower->attached_device) {
    upper->attached_to = nullptr;
    lower->attached_device = nullptr;
  }
}

namespace internal {

DeviceObject* StackTop(DeviceObject* device) {
  std::lock_guard<std::mutex> lock(StackLock());
  while (device->attached_device) device = device->attached_device;
  return device;
}

void ReleaseDeletedDevice(DeviceObject* device) {
  if (!device) return;
  if (device->destroy_extension) device->destroy_extension(device->extension);
  delete device;
}

}  // namespace internal
}  // namespace devhost::km
