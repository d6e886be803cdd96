#pragma once
// Device interfaces of the kernel stand-in (devhost): enumeration by interface class, opening an
// interface by its path, and I/O-control requests on it, synchronous or overlapped, with
// cancellation. Paths keep their system shape:
//   \\?\usb#vid_7a2e&pid_0103#<serial>#{a5dcbf10-6530-11d2-901f-00c04fb951ed}
// Every call returns a system error code (device_errors.h); 0 is success.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/device_errors.h"

namespace platform {

// Interface class of the system's USB devices, in registry form.
constexpr const char kUsbDeviceInterfaceClass[] = "{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

// Paths of the present interfaces of a class (class text compared without regard to case), in
// name order. No devhost running means no devices: success with an empty list.
uint32_t EnumerateDeviceInterfaces(const std::string& interfaceClass, std::vector<std::string>* paths);
// Whether a devhost serves this runtime folder now (a connection to it succeeds), for a caller
// that must tell "nothing plugged" from "nothing there to plug into".
bool DevhostRunning();

// Access rights of an open interface.
enum DeviceAccess : uint32_t {
  kDeviceRead = 0x80000000u,   // GENERIC_READ
  kDeviceWrite = 0x40000000u,  // GENERIC_WRITE
};

// The record of one overlapped request (what OVERLAPPED and its event give). It must stay alive,
// and so must the request's output buffer, until the request has completed; destroying a
// handle cancels and waits for its requests first, so destroying the handle before its records
// is always safe. A record is reused only once its request has completed.
class Overlapped {
 public:
  Overlapped();
  ~Overlapped();
  Overlapped(const Overlapped&) = delete;
  Overlapped& operator=(const Overlapped&) = delete;

  // True from a successful start until completion.
  bool IsPending() const { return status_.load(std::memory_order_acquire) == ntstatus::kPending; }
  // The request's driver status (ntstatus::kPending while it runs).
  uint32_t Status() const { return status_.load(std::memory_order_acquire); }
  // Bytes transferred, valid after completion.
  size_t Information() const { return information_.load(std::memory_order_acquire); }

  // Waits up to timeoutMs (negative: no limit) for completion; true when completed.
  bool Wait(int timeoutMs) const;

  // GetOverlappedResult: with wait, blocks until completion; without, gives kIoIncomplete while
  // pending. Otherwise the system error of the final status; *bytes receives the count (also for
  // kMoreData and kHandleEof).
  uint32_t GetResult(size_t* bytes, bool wait) const;

 private:
  friend class DeviceFile;
  std::atomic<uint32_t> status_;
  std::atomic<size_t> information_;
  struct Waiter;
  std::unique_ptr<Waiter> waiter_;
};

// An open device interface (CreateFile on its path). Thread-safe: requests of one handle may be
// outstanding together and may be started from several threads.
class DeviceFile {
 public:
  // Opens the interface at path with kDeviceRead and/or kDeviceWrite. Errors: kFileNotFound (no such
  // interface, or devhost not running), kAccessDenied (write access refused), the driver's open
  // status otherwise.
  static uint32_t Open(const std::string& path, uint32_t access, std::unique_ptr<DeviceFile>* file);

  // Cancels every outstanding request and waits for them, then closes.
  ~DeviceFile();
  DeviceFile(const DeviceFile&) = delete;
  DeviceFile& operator=(const DeviceFile&) = delete;

  // Synchronous DeviceIoControl. *bytes (may be null) receives the information count; the result
  // is the system error of the final status (kMoreData and kHandleEof come with their count).
  // For direct codes whose output buffer is a data source (in-direct), its bytes go to the device.
  uint32_t Control(uint32_t code, const void* in, size_t inLength, void* out, size_t outLength,
                   size_t* bytes);

  // Overlapped DeviceIoControl: kIoPending when the request runs on (finish with the record),
  // else its completion's system error (the record holds status and count in both cases).
  uint32_t ControlAsync(uint32_t code, const void* in, size_t inLength, void* out, size_t outLength,
                        Overlapped* record);

  // CancelIo: asks every outstanding request of this handle to end; returns at once (the records
  // complete when the driver has given the requests back).
  uint32_t CancelAll();
  // CancelIoEx for one record; kNotFound when it is not outstanding on this handle.
  uint32_t Cancel(Overlapped* record);

  const std::string& Path() const;
  uint32_t Access() const;

  struct Impl;

 private:
  explicit DeviceFile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
