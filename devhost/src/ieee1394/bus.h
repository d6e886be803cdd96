#pragma once
// The IEEE 1394 bus stand-in: one port per plugged device with its physical device object, the
// asynchronous transactions, and the isochronous resources of the bus (bandwidth, channels,
// receive resources with their attached buffers). Channels are the bus's: two devices never get
// the same one.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devhost/ieee1394_function.h"
#include "devhost/km.h"
#include "devhost/ntstatus.h"

namespace devhost::ieee1394bus {

class Port : public ieee1394::IsochTransmitter {
 public:
  Port(std::shared_ptr<ieee1394::Ieee1394Function> function, std::function<void()> on_vanish);
  ~Port() override;

  NtStatus CreatePhysicalDevice();
  km::DeviceObject* physical_device() const { return pdo_; }
  const std::string& unit() const { return unit_; }
  const std::string& serial() const { return serial_; }

  // The device leaves the bus: attached buffers end with STATUS_DEVICE_NOT_CONNECTED, and so
  // does every later request.
  void Vanish();
  // Last step of removal: the device is no longer on the bus.
  void Detach();
  void InjectFault(const ieee1394::Fault& fault);
  void ClearFaults();

  // Requests of the device's driver. Allocations belong to an owner (the handle that asked);
  // ReleaseOwner frees what an owner still holds when its handle is closed.
  NtStatus AsyncRead(uint32_t offset, uint8_t* data, uint32_t length);
  NtStatus AsyncWrite(uint32_t offset, const uint8_t* data, uint32_t length);
  NtStatus MaxSpeed(uint32_t* speed_code);
  NtStatus AllocateBandwidth(const void* owner, uint32_t bytes_per_frame, uint32_t speed_code,
                             uint64_t* handle, uint32_t* available);
  NtStatus FreeBandwidth(uint64_t handle);
  NtStatus AllocateChannel(const void* owner, uint32_t requested, uint32_t* channel);
  NtStatus FreeChannel(uint32_t channel);
  NtStatus AllocateResources(const void* owner, uint32_t speed_code, uint32_t channel,
                             uint32_t bytes_per_frame, uint32_t buffers, uint32_t max_buffer_size,
                             uint64_t* handle);
  NtStatus FreeResources(uint64_t handle);
  void ReleaseOwner(const void* owner);
  // Queues the request's buffer on the resource; it completes when the buffer holds one image
  // (pending until then). Returns STATUS_PENDING, or completes the request at once on failure.
  NtStatus AttachBuffer(uint64_t resource, km::Irp* irp, uint8_t* buffer, uint32_t length);
  NtStatus Listen(uint64_t resource);
  NtStatus Stop(uint64_t resource);
  // Ends every attached buffer of the device (STATUS_CANCELLED).
  NtStatus CancelTransfers();

  void Transmit(uint32_t channel, const uint8_t* data, uint32_t length) override;

 private:
  struct Attached {
    km::Irp* irp;
    uint8_t* buffer;
    uint32_t length;
    uint32_t filled;
  };
  struct Resource {
    uint32_t channel = 0;
    uint32_t bytes_per_frame = 0;
    bool listening = false;
    std::deque<Attached> attached;
  };
  static void CancelAttached(km::DeviceObject*, km::Irp* irp);
  // Takes the attached buffers that match out of their queues, leaving those whose cancel
  // routine runs already; called with mutex_ held.
  void TakeAttachedLocked(const std::function<bool(uint64_t resource)>& match, std::vector<km::Irp*>* out);
  static void Complete(km::Irp* irp, NtStatus status, uint64_t information);
  bool TakeLostPacketLocked();

  std::shared_ptr<ieee1394::Ieee1394Function> function_;
  std::function<void()> on_vanish_;
  std::string unit_, serial_;
  km::DeviceObject* pdo_ = nullptr;

  mutable std::mutex mutex_;
  bool gone_ = false;
  bool detached_ = false;
  uint64_t next_handle_ = 1;
  std::map<uint64_t, uint32_t> bandwidth_;  // handle -> bytes per frame
  std::vector<uint32_t> channels_;          // channels this device holds
  std::map<uint64_t, Resource> resources_;
  std::map<uint64_t, const void*> handle_owners_;  // bandwidth and resource handles
  std::map<uint32_t, const void*> channel_owners_;
  struct ArmedFault {
    ieee1394::Fault fault;
    uint32_t seen = 0;
  };
  std::vector<ArmedFault> faults_;
  std::mutex transmit_mutex_;  // one frame at a time reaches the buffers
};

km::DriverObject* BusDriver();

}  // namespace devhost::ieee1394bus
