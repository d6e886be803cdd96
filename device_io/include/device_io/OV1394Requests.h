#pragma once
// The requests of the IEEE 1394 layer to the scanner's own IEEE 1394 driver: one I/O-control
// request per driver operation, with the driver's blocks (little-endian, unnamed fields zero),
// and the quadlet helpers on top of the asynchronous read and write. Every call returns a system
// error code: 0 success, 997 pending (the caller waits on its record), 6 for an invalid handle.
#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class Overlapped;
}

namespace device_io {

// Control codes of the driver (device type 0x22).
constexpr uint32_t IOCTL_OV1394_ASYNC_READ = 0x222009;
constexpr uint32_t IOCTL_OV1394_ASYNC_WRITE = 0x22200D;
constexpr uint32_t IOCTL_OV1394_ISOCH_ALLOCATE_BANDWIDTH = 0x222014;
constexpr uint32_t IOCTL_OV1394_ISOCH_ALLOCATE_CHANNEL = 0x222018;
constexpr uint32_t IOCTL_OV1394_ISOCH_ALLOCATE_RESOURCES = 0x22201C;
constexpr uint32_t IOCTL_OV1394_ISOCH_ATTACH_BUFFERS = 0x222022;
constexpr uint32_t IOCTL_OV1394_ISOCH_FREE_BANDWIDTH = 0x222028;
constexpr uint32_t IOCTL_OV1394_ISOCH_FREE_CHANNEL = 0x22202C;
constexpr uint32_t IOCTL_OV1394_ISOCH_FREE_RESOURCES = 0x222030;
constexpr uint32_t IOCTL_OV1394_ISOCH_LISTEN = 0x222034;
constexpr uint32_t IOCTL_OV1394_ISOCH_STOP = 0x222044;
constexpr uint32_t IOCTL_OV1394_GET_MAX_SPEED_BETWEEN_DEVICES = 0x222058;
constexpr uint32_t IOCTL_OV1394_CANCEL_ISOCH_TRANSFER = 0x22207C;

constexpr uint32_t kOV1394Overlapped = 0x40000000;
constexpr uint32_t kOV1394RegisterSpace = 0xF0000000;

// The layer's device handle: the opened device interface, or a stand-in in tests.
class OV1394_Handle {
 public:
  virtual ~OV1394_Handle() = default;
  virtual bool Valid() const = 0;
  // Overlapped request: 997 when it runs on (finish with the record), else its system error.
  virtual uint32_t Control(uint32_t code, const void* in, size_t inLength, void* out, size_t outLength,
                           platform::Overlapped* record) = 0;
  // CancelIo: every outstanding request of the handle.
  virtual void CancelAll() = 0;
};

// Opens a device interface for reading and writing; the system error of the open, 0 on success.
uint32_t OV1394_OpenHandle(const std::string& path, std::unique_ptr<OV1394_Handle>* handle);

// What every request needs of the layer context.
struct OV1394_RequestTarget {
  OV1394_Handle* device = nullptr;
  uint32_t openFlags = kOV1394Overlapped;
  uint32_t maxPayload = 512;
};

// Asynchronous transactions at 0xF0000000 + offset; data is the data area of bytes bytes.
uint32_t AsyncRead(const OV1394_RequestTarget& t, uint32_t offset, uint8_t* data, uint32_t bytes,
                   platform::Overlapped* record = nullptr);
uint32_t AsyncWrite(const OV1394_RequestTarget& t, uint32_t offset, const uint8_t* data, uint32_t bytes,
                    platform::Overlapped* record = nullptr);

// Quadlet helpers (each request waited for); with swap each quadlet is turned between bus
// (big-endian) and host order. -3 when memory is short.
uint32_t ReadQuad(const OV1394_RequestTarget& t, uint32_t offset, uint32_t* value, bool swap);
uint32_t WriteQuad(const OV1394_RequestTarget& t, uint32_t offset, uint32_t value, bool swap);
// Transfers larger than the maximum payload are split into payload-sized requests at
// consecutive addresses, followed by one request of the rest (also when nothing is left).
uint32_t ReadCountOfQuad(const OV1394_RequestTarget& t, uint32_t offset, uint32_t* destination,
                         uint32_t count, bool swap);
uint32_t WriteCountOfQuad(const OV1394_RequestTarget& t, uint32_t offset, const uint32_t* source,
                          uint32_t count, bool swap);

// Isochronous requests.
uint32_t IsochAllocateBandwidth(const OV1394_RequestTarget& t, uint32_t bytesPerFrame, uint32_t speedCode,
                                uint64_t* handle, uint32_t* bytesPerFrameAvailable);
uint32_t IsochAllocateChannel(const OV1394_RequestTarget& t, uint32_t requested, uint32_t* channel);
uint32_t IsochAllocateResources(const OV1394_RequestTarget& t, uint32_t speedCode, uint32_t channel,
                                uint32_t bytesPerFrame, uint32_t buffers, uint32_t maxBufferSize,
                                uint64_t* handle);
// The buffer completes (on the record) when it holds one image of length bytes.
uint32_t IsochAttachBuffers(const OV1394_RequestTarget& t, uint64_t resource, uint32_t bytesPerFrame,
                            uint8_t* buffer, uint32_t length, platform::Overlapped* record);
uint32_t IsochListen(const OV1394_RequestTarget& t, uint64_t resource,
                     platform::Overlapped* record = nullptr);
uint32_t IsochStop(const OV1394_RequestTarget& t, uint64_t resource);
uint32_t IsochFreeBandwidth(const OV1394_RequestTarget& t, uint64_t handle);
uint32_t IsochFreeChannel(const OV1394_RequestTarget& t, uint32_t channel);
uint32_t IsochFreeResources(const OV1394_RequestTarget& t, uint64_t handle);
uint32_t GetMaxSpeedBetweenDevices(const OV1394_RequestTarget& t, uint32_t* speedCode);
// Always synchronous and without buffers.
uint32_t CancelIsochTransfer(const OV1394_RequestTarget& t);

}  // namespace device_io
