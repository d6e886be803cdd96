#pragma once
// Per-open state of a USB transport: the driver handle, the flags found at open time, the command
// mutex, and the bookkeeping of the running capture shared by the caller and the capture thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/thread/thread.hpp>

#include "ScannerLocks.h"
#include "device_io/Device_Usb.h"
#include "device_io/RingRecords.h"
#include "foundation/SyncSignal2.h"
#include "platform/device_interface.h"

namespace device_io {

// The geometry answer as the transfer state keeps it.
struct UsbGeometryRecord {
  uint32_t size = 40;
  int32_t width = 0;
  int32_t height = 0;
  int32_t packetSize = 0;
  int32_t busSpeed = 0;
  uint32_t camFeatures = 0;
  int32_t frameTime = 0;
  int32_t offsX = 0;
  int32_t offsY = 0;
  int32_t imageSize = 0;
};
static_assert(sizeof(UsbGeometryRecord) == 40, "geometry record is 40 bytes");

struct Device_Usb::_TransferState {
  std::unique_ptr<platform::DeviceFile> driver;
  uint8_t highSpeed = 0;
  uint8_t v250 = 0;
  // Serialises every vendor request and bulk OUT transfer of the scanner, across processes.
  std::unique_ptr<UsbCommandLock> commands;
  // The scanner's image stream, held from a capture start until the stop, or until a single
  // image or a sequence ends (its capture thread gives it back).
  std::unique_ptr<UsbStreamClaim> stream;

  // Caller's thread only (Config).
  UsbGeometryRecord geometry;

  // Set by _StartCapture before the thread exists, read by the thread.
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t imageSize = 0;
  uint8_t** buffers = nullptr;
  uint32_t bufferCount = 0;
  uint32_t ringCount = 0;  // the stream's buffer count: the ring the indices wrap in
  int32_t frameTime = 0;
  uint32_t camFeatures = 0;
  std::unique_ptr<boost::thread> captureThread;

  std::atomic<bool> continuous{false};
  std::atomic<bool> stop{false};
  std::atomic<int32_t> lastCheckResult{0};
  std::atomic<int32_t> sequenceResult{0};
  // The last capture loop's closing "isp" went through: the scanner streams no more.
  std::atomic<bool> streamStopped{false};
  // Consecutive bad frames of this transport.
  std::atomic<int32_t> badFrames{0};
  std::atomic<uint32_t> previousWidth{0};
  std::atomic<uint32_t> previousHeight{0};

  vlThread::SyncSignal2 started{false};
  vlThread::SyncSignal2 frameEnd{false};
  vlThread::SyncSignal2 sequenceEnd{false};

  // Guarded by stateMutex.
  std::mutex stateMutex;
  uint32_t frameCounter = 0xFFFFFFFF;
  uint64_t framesWritten = 0;  // since the capture's start
  // Per buffer of the ring: the frame last finished in it, and the read queued into it.
  RingRecords bufferRecords;
  bool running = false;
  int32_t loopResult = 0;
  bool frameSeen = false;  // a frame completed since the capture started

  // Reads that outlived the bounded waits at the end of a loop: kept until they complete, since
  // the driver still owns their records and buffers.
  std::vector<std::unique_ptr<platform::Overlapped>> stranded;
};

// The system error of the calling thread's last vendor request (0: it went through), and its reset
// in front of an exchange whose failure must be told apart.
uint32_t LastVendorRequestError();
void ClearVendorRequestError();

// One run of a capture loop: a completion record and the last request result per buffer. A run
// left by an exception still ends its streaming, since the driver owns the queued reads.
struct Device_Usb::_LoopRun {
  explicit _LoopRun(Device_Usb& device) : owner(&device) {}
  ~_LoopRun();
  _LoopRun(const _LoopRun&) = delete;
  _LoopRun& operator=(const _LoopRun&) = delete;

  Device_Usb* owner;
  std::vector<std::unique_ptr<platform::Overlapped>> records;
  std::vector<uint32_t> results;
  uint32_t queued = 0;  // reads started so far (the first n)
  bool cancelInsteadOfAbort = false;
  bool ended = false;  // _EndStreaming has run
};

}  // namespace device_io
