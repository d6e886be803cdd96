// The wrappers of the IEEE 1394 driver's requests: one I/O-control request each, overlapped
// when the layer opened the device so (with the caller's record, or a local one waited for).
#include "device_io/OV1394Requests.h"

#include <cstring>

#include "device_io/Device_Usb.h"
#include "platform/device_interface.h"

namespace device_io {

namespace {

// Returned before any request goes out when the target has no device or an invalid one.
constexpr uint32_t kInvalidHandle = 6;
// Offset of the inline data in an asynchronous block: a read block is 36 + 8 = 44 bytes, a write
// block 36 + 4 = 40.
constexpr uint32_t kAsyncHeader = 36;

// Owns the opened file and forwards requests to it, so the wrappers below depend on the
// OV1394_Handle interface alone.
class DeviceFileHandle : public OV1394_Handle {
 public:
  explicit DeviceFileHandle(std::unique_ptr<platform::DeviceFile> file) : file_(std::move(file)) {}
  bool Valid() const override { return file_ != nullptr; }
  uint32_t Control(uint32_t code, const void* in, size_t inLength, void* out, size_t outLength,
                   platform::Overlapped* record) override {
    return file_->ControlAsync(code, in, inLength, out, outLength, record);
  }
  void CancelAll() override { file_->CancelAll(); }

 private:
  std::unique_ptr<platform::DeviceFile> file_;
};

// These four helpers copy through memcpy, so a field may sit at any offset without alignment
// trouble. Values keep the host's byte order.
void put32(uint8_t* p, size_t at, uint32_t v) {
  std::memcpy(p + at, &v, 4);
}
void put64(uint8_t* p, size_t at, uint64_t v) {
  std::memcpy(p + at, &v, 8);
}
uint32_t get32(const uint8_t* p, size_t at) {
  uint32_t v;
  std::memcpy(&v, p + at, 4);
  return v;
}
uint64_t get64(const uint8_t* p, size_t at) {
  uint64_t v;
  std::memcpy(&v, p + at, 8);
  return v;
}

// The immediate text must take exactly one integer argument. Unlike prefix, waitName is printed
// without a null check, so it must be set.
struct Messages {
  const char* immediate;  // printf text with the error
  const char* prefix;     // written before it (the asynchronous requests), may be null
  const char* waitName;   // written before a failed wait's text
};

// The common wrapper.
uint32_t issue(const OV1394_RequestTarget& t, uint32_t code, const void* in, size_t inLength, void* out,
               size_t outLength, platform::Overlapped* record, const Messages& m) {
  if (!t.device || !t.device->Valid()) return kInvalidHandle;
  platform::Overlapped local;
  // The caller's record counts only if the device was opened overlapped. With other flags it is
  // ignored, and the call waits on the local record as if none had been given.
  const bool overlapped = t.openFlags == kOV1394Overlapped;
  platform::Overlapped* used = overlapped && record ? record : &local;
  uint32_t err = t.device->Control(code, in, inLength, out, outLength, used);
  // A pending request is not a failure: it has been accepted and finishes later.
  if (err != 0 && err != platform::syserr::kIoPending) {
    if (m.prefix) UsbDebugPrint("%s", m.prefix);
    UsbDebugPrint(m.immediate, err);
    return err;
  }
  // With the caller's record the result is 0 or kIoPending, and completion is the caller's to
  // collect. The record and the output buffer must stay alive until then.
  if (used == record) return err;
  size_t bytes = 0;
  // Waits even if Control already gave 0, so the final status comes from the record in both cases.
  // It also keeps the local record from going out of scope while the request is running.
  uint32_t result = local.GetResult(&bytes, true);
  // A failed wait on a device not opened overlapped is reported through the return value only.
  if (result != 0 && overlapped) {
    UsbDebugPrint("%s", m.waitName);
    UsbDebugPrint("GetOverlappedResult failed dwRet = %d\n", result);
  }
  return result;
}

// The 40-byte header of an asynchronous request.
void asyncHeader(uint8_t* block, uint32_t offset, uint32_t bytes) {
  // Bytes 0-3, 8-11 and 24-35 are not written here, so the callers zero the block first.
  put32(block, 4, 1);
  const uint16_t high = 0xFFFF;
  std::memcpy(block + 12, &high, 2);
  std::memcpy(block + 14, &high, 2);
  // Callers pass offsets relative to the register space; the base is added here and nowhere else.
  put32(block, 16, kOV1394RegisterSpace + offset);
  put32(block, 20, bytes);
}

// Reverses the four bytes: 0x12345678 becomes 0x78563412, and a second call restores it.
uint32_t swapped(uint32_t v) {
  return __builtin_bswap32(v);
}

}  // namespace

// On failure the error is returned and *handle keeps what it held.
uint32_t OV1394_OpenHandle(const std::string& path, std::unique_ptr<OV1394_Handle>* handle) {
  std::unique_ptr<platform::DeviceFile> file;
  uint32_t err = platform::DeviceFile::Open(path, platform::kDeviceRead | platform::kDeviceWrite, &file);
  if (err != 0) return err;
  *handle = std::make_unique<DeviceFileHandle>(std::move(file));
  return 0;
}

// The driver fills data directly, since it is passed as the request's output buffer. If a record
// is used, data holds the result only after completion.
uint32_t AsyncRead(const OV1394_RequestTarget& t, uint32_t offset, uint8_t* data, uint32_t bytes,
                   platform::Overlapped* record) {
  uint8_t block[kAsyncHeader + 8] = {};
  asyncHeader(block, offset, bytes);
  return issue(t, IOCTL_OV1394_ASYNC_READ, block, sizeof block, data, bytes, record,
               {"Error = 0x%x\r\n", "AsyncRead: ", "AsyncRead: "});
}

uint32_t AsyncWrite(const OV1394_RequestTarget& t, uint32_t offset, const uint8_t* data, uint32_t bytes,
                    platform::Overlapped* record) {
  uint8_t block[kAsyncHeader + 4] = {};
  asyncHeader(block, offset, bytes);
  // Up to four bytes also travel inside the block. A 2-byte write leaves the other two at zero,
  // and null data leaves all four so.
  if (data) std::memcpy(block + kAsyncHeader, data, bytes < 4 ? bytes : 4);
  // The data goes out through the output-buffer argument, which is not const, hence the cast.
  return issue(t, IOCTL_OV1394_ASYNC_WRITE, block, sizeof block, const_cast<uint8_t*>(data), bytes, record,
               {"Error = 0x%x\r\n", "AsyncWrite: ", "AsyncWrite: "});
}

// On failure *value is left untouched. With swap, a register whose bytes arrive as 12 34 56 78
// reads as 0x12345678 on a little-endian host.
uint32_t ReadQuad(const OV1394_RequestTarget& t, uint32_t offset, uint32_t* value, bool swap) {
  uint32_t raw = 0;
  uint32_t err = AsyncRead(t, offset, reinterpret_cast<uint8_t*>(&raw), 4);
  if (err == 0) *value = swap ? swapped(raw) : raw;
  return err;
}

uint32_t WriteQuad(const OV1394_RequestTarget& t, uint32_t offset, uint32_t value, bool swap) {
  uint32_t raw = swap ? swapped(value) : value;
  return AsyncWrite(t, offset, reinterpret_cast<const uint8_t*>(&raw), 4);
}

namespace {

// The pieces of a transfer of bytes: one when below the payload, else whole payloads and the
// rest (also an empty rest); run(at, length) issues one and gives its error.
template <class Run>
uint32_t splitTransfer(uint32_t bytes, uint32_t payload, Run run) {
  // A payload of 0 means no limit known, and testing it here also keeps the division below from
  // dividing by zero.
  if (payload == 0 || bytes < payload) return run(0, bytes);
  uint32_t at = 0;
  // With 1300 bytes and a payload of 512 this runs (0, 512) and (512, 512), leaving (1024, 276)
  // for the last call. An error stops the transfer, but earlier pieces have already gone through.
  for (uint32_t i = 0; i < bytes / payload; ++i, at += payload)
    if (uint32_t err = run(at, payload)) return err;
  // With 1024 bytes and a payload of 512 this is run(1024, 0), so run must accept a length of
  // zero.
  return run(at, bytes - at);
}

}  // namespace

uint32_t ReadCountOfQuad(const OV1394_RequestTarget& t, uint32_t offset, uint32_t* destination,
                         uint32_t count, bool swap) {
  // The count must stay below 0x40000000 for the byte length to fit in 32 bits.
  const uint32_t bytes = count * 4;
  // A piece is never longer than the payload or the whole transfer, so the larger of the two holds
  // any of them. The extra byte keeps the size above zero for a count of 0. The nothrow form is
  // what makes the null test below meaningful.
  std::unique_ptr<uint8_t[]> block(new (std::nothrow)
                                       uint8_t[t.maxPayload > bytes ? t.maxPayload : bytes + 1]);
  if (!block) {
    UsbDebugPrint("WriteCountOfQuad allocation error\n");
    // Reaches the caller as 0xFFFFFFFD, which is non-zero like the other errors.
    return static_cast<uint32_t>(-3);
  }
  return splitTransfer(bytes, t.maxPayload, [&](uint32_t at, uint32_t n) -> uint32_t {
    uint32_t err = AsyncRead(t, offset + at, block.get(), n);
    if (err != 0) return err;
    // Whole quads only, so the payload has to be a multiple of 4. With 512, the second piece
    // starts at byte 512 and fills destination[128] onwards. If a piece fails, the earlier ones
    // remain in destination.
    for (uint32_t q = 0; q < n / 4; ++q) {
      uint32_t v = get32(block.get(), q * 4);
      destination[at / 4 + q] = swap ? swapped(v) : v;
    }
    return 0;
  });
}

uint32_t WriteCountOfQuad(const OV1394_RequestTarget& t, uint32_t offset, const uint32_t* source,
                          uint32_t count, bool swap) {
  const uint32_t bytes = count * 4;
  std::unique_ptr<uint8_t[]> block(new (std::nothrow)
                                       uint8_t[t.maxPayload > bytes ? t.maxPayload : bytes + 1]);
  if (!block) {
    UsbDebugPrint("WriteCountOfQuad allocation error\n");
    return static_cast<uint32_t>(-3);
  }
  // Swapping is done in the scratch block, so source stays unchanged. The block can be refilled
  // for each piece because no record is passed and AsyncWrite has finished by then.
  return splitTransfer(bytes, t.maxPayload, [&](uint32_t at, uint32_t n) -> uint32_t {
    for (uint32_t q = 0; q < n / 4; ++q)
      put32(block.get(), q * 4, swap ? swapped(source[at / 4 + q]) : source[at / 4 + q]);
    return AsyncWrite(t, offset + at, block.get(), n);
  });
}

uint32_t IsochAllocateBandwidth(const OV1394_RequestTarget& t, uint32_t bytesPerFrame, uint32_t speedCode,
                                uint64_t* handle, uint32_t* bytesPerFrameAvailable) {
  uint8_t block[24] = {};
  put32(block, 0, bytesPerFrame);
  put32(block, 4, speedCode);
  // One block serves as request and answer: the driver's results come back at 8 and 16, behind the
  // two inputs. It lives on the stack, so the null record, which forces a wait, is essential.
  uint32_t err = issue(t, IOCTL_OV1394_ISOCH_ALLOCATE_BANDWIDTH, block, sizeof block, block, sizeof block,
                       nullptr, {"IsochAllocateBandwidth Failed = %d\n", nullptr, "IsochAllocateBandwidth:"});
  if (err == 0) {
    *handle = get64(block, 8);
    *bytesPerFrameAvailable = get32(block, 16);
  }
  return err;
}

uint32_t IsochAllocateChannel(const OV1394_RequestTarget& t, uint32_t requested, uint32_t* channel) {
  uint8_t block[16] = {};
  put32(block, 0, requested);
  uint32_t err = issue(t, IOCTL_OV1394_ISOCH_ALLOCATE_CHANNEL, block, sizeof block, block, sizeof block,
                       nullptr, {"IsochAllocateChannel: Failed = %d\n", nullptr, "IsochAllocateChannel: "});
  // The channel is taken from the answer at offset 4, not assumed to equal the requested one. On
  // failure *channel is unchanged.
  if (err == 0) *channel = get32(block, 4);
  return err;
}

uint32_t IsochAllocateResources(const OV1394_RequestTarget& t, uint32_t speedCode, uint32_t channel,
                                uint32_t bytesPerFrame, uint32_t buffers, uint32_t maxBufferSize,
                                uint64_t* handle) {
  // The inputs end at byte 28; bytes 28-31 stay zero, so the 64-bit handle of the answer falls on
  // the 8-byte boundary at 32 and ends the block.
  uint8_t block[40] = {};
  put32(block, 0, speedCode);
  put32(block, 4, 9);
  put32(block, 8, channel);
  put32(block, 12, bytesPerFrame);
  put32(block, 16, buffers);
  put32(block, 20, maxBufferSize);
  put32(block, 24, 1);
  uint32_t err =
      issue(t, IOCTL_OV1394_ISOCH_ALLOCATE_RESOURCES, block, sizeof block, block, sizeof block, nullptr,
            {"IsochAllocateResources: Failed = %d\n", nullptr, "IsochAllocateResources: "});
  if (err == 0) *handle = get64(block, 32);
  return err;
}

// Here the frame buffer is the output buffer and the block is input only. With a caller's record,
// kIoPending means that the buffer is queued, and it must not be freed or reused before the record
// completes.
uint32_t IsochAttachBuffers(const OV1394_RequestTarget& t, uint64_t resource, uint32_t bytesPerFrame,
                            uint8_t* buffer, uint32_t length, platform::Overlapped* record) {
  uint8_t block[32] = {};
  put64(block, 0, resource);
  put32(block, 8, 1);
  put32(block, 12, bytesPerFrame);
  put32(block, 16, 1);
  return issue(t, IOCTL_OV1394_ISOCH_ATTACH_BUFFERS, block, sizeof block, buffer, length, record,
               {"IsochAttachBuffers Failed = %d\n", nullptr, "IsochAttachBuffers: "});
}

namespace {
// Shared by listen and stop: the resource fills the first 8 of 16 bytes, the rest stays zero, and
// nothing is read back.
uint32_t resourceRequest(const OV1394_RequestTarget& t, uint32_t code, uint64_t resource,
                         platform::Overlapped* record, const Messages& m) {
  uint8_t block[16] = {};
  put64(block, 0, resource);
  return issue(t, code, block, sizeof block, nullptr, 0, record, m);
}
}  // namespace

uint32_t IsochListen(const OV1394_RequestTarget& t, uint64_t resource, platform::Overlapped* record) {
  return resourceRequest(t, IOCTL_OV1394_ISOCH_LISTEN, resource, record,
                         {"IsochListen: Failed = %d\n", nullptr, "IsochListen: "});
}

// Takes no record, unlike IsochListen, so the stop request has completed or failed by the time
// this returns.
uint32_t IsochStop(const OV1394_RequestTarget& t, uint64_t resource) {
  return resourceRequest(t, IOCTL_OV1394_ISOCH_STOP, resource, nullptr,
                         {"IsochStop Failed = %d\n", nullptr, "IsochStop: "});
}

uint32_t IsochFreeBandwidth(const OV1394_RequestTarget& t, uint64_t handle) {
  // Needs no zeroing, since put64 fills all 8 bytes; the same holds for the blocks of the two free
  // requests below.
  uint8_t block[8];
  put64(block, 0, handle);
  return issue(t, IOCTL_OV1394_ISOCH_FREE_BANDWIDTH, block, sizeof block, nullptr, 0, nullptr,
               {"IsochFreeBandwidth: Failed = %d\n", nullptr, "IsochFreeBandwidth: "});
}

// Identified by the 4-byte channel number, where the other two free requests send a 64-bit handle.
uint32_t IsochFreeChannel(const OV1394_RequestTarget& t, uint32_t channel) {
  uint8_t block[4];
  put32(block, 0, channel);
  return issue(t, IOCTL_OV1394_ISOCH_FREE_CHANNEL, block, sizeof block, nullptr, 0, nullptr,
               {"IsochFreeChannel: Failed = %d\n", nullptr, "IsochFreeChannel: "});
}

uint32_t IsochFreeResources(const OV1394_RequestTarget& t, uint64_t handle) {
  uint8_t block[8];
  put64(block, 0, handle);
  return issue(t, IOCTL_OV1394_ISOCH_FREE_RESOURCES, block, sizeof block, nullptr, 0, nullptr,
               {"IsochFreeResources: Failed = %d\n", nullptr, "IsochFreeResources: "});
}

uint32_t GetMaxSpeedBetweenDevices(const OV1394_RequestTarget& t, uint32_t* speedCode) {
  uint8_t block[528] = {};
  put32(block, 0, 1);
  uint32_t err =
      issue(t, IOCTL_OV1394_GET_MAX_SPEED_BETWEEN_DEVICES, block, sizeof block, block, sizeof block, nullptr,
            {"GetMaxSpeedBetweenDevices: Failed = %d\n", nullptr, "GetMaxSpeedBetweenDevices: "});
  // The answer sits near the end of the 528-byte block, at bytes 520-523, and is copied out only
  // on success.
  if (err == 0) *speedCode = get32(block, 520);
  return err;
}

// Goes to the device directly instead of through issue, so the open flags play no part and any
// error, immediate or from the wait, is printed in one place.
uint32_t CancelIsochTransfer(const OV1394_RequestTarget& t) {
  if (!t.device || !t.device->Valid()) return kInvalidHandle;
  platform::Overlapped local;
  uint32_t err = t.device->Control(IOCTL_OV1394_CANCEL_ISOCH_TRANSFER, nullptr, 0, nullptr, 0, &local);
  // Waits only if the request is pending; an immediate 0 or error is already final. The wait keeps
  // the local record alive until the driver is done with it.
  if (err == platform::syserr::kIoPending) err = local.GetResult(nullptr, true);
  if (err != 0) UsbDebugPrint("CancelIsochTransfer = %d\n", err);
  return err;
}

}  // namespace device_io
