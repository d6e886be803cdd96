// Bulk OUT: pixel data for the scanner's displays.
#include <chrono>
#include <thread>

#include "TransferState.h"
#include "device_io/Device_Usb.h"
#include "device_io/OrvusbProtocol.h"
#include "platform/clock.h"

namespace device_io {
namespace {
constexpr uint32_t kSendTimeoutMs = 1000;
constexpr int kSendPollMs = 10;
}  // namespace

// Returns 0 or -1, and writes sent, which may be null, only on success. The command lock is held
// until the transfer is over, so command exchanges on this scanner wait meanwhile.
int Device_Usb::SendBuffer(int stream, const uint8_t* data, uint32_t length, uint32_t* sent) {
  if (!state_ || !state_->driver || !state_->commands) return -1;
  UsbCommandLock::Hold lock(*state_->commands);
  if (!lock.Held()) {
    trace_.Print(TRACE_ERROR, "Device_Usb:: SendBuffer(): the command lock was not obtained");
    return -1;
  }
  uint32_t pipe = StreamPipeIndex(stream);
  platform::Overlapped record;
  // The output buffer is the data source of this in-direct request; the driver only reads it.
  uint32_t err = state_->driver->ControlAsync(IOCTL_ORVUSB_SEND_BUFFER, &pipe, sizeof pipe,
                                              const_cast<uint8_t*>(data), length, &record);
  size_t bytes = 0;
  if (err == platform::syserr::kSuccess) {
    if (sent) *sent = static_cast<uint32_t>(record.Information());
    return 0;
  }
  // Any other status means the request never became pending, so there is nothing to cancel.
  if (err != platform::syserr::kIoPending) return -1;
  uint32_t start = platform::GetTickCount();
  for (;;) {
    err = record.GetResult(&bytes, false);
    if (err == platform::syserr::kSuccess) {
      if (sent) *sent = static_cast<uint32_t>(bytes);
      return 0;
    }
    if (err != platform::syserr::kIoIncomplete && err != platform::syserr::kIoPending) {
      trace_.Print(TRACE_ERROR, "Device_Usb:: SendBuffer(): GetOverlappedResult() failed with an error %d",
                   static_cast<int>(err));
      return -1;
    }
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100 is
    // 0x200, or 512 ms.
    if (platform::GetTickCount() - start > kSendTimeoutMs) {
      trace_.Print(TRACE_ERROR, "Device_Usb:: SendBuffer(): GetOverlappedResult() timed out");
      state_->driver->Cancel(&record);
      // Cancelling only asks for the end. The record lives on this stack frame and the data
      // belongs to the caller, so returning before the request has finished would leave the driver
      // using memory that may be gone.
      record.Wait(-1);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kSendPollMs));
  }
}

}  // namespace device_io
