#pragma once
// The context of one open IEEE 1394 scanner, shared by the command layer and the capture.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "device_io/OV1394.h"
#include "device_io/OV1394Requests.h"
#include "device_io/RingRecords.h"
#include "foundation/TraceChannel.h"
#include "platform/named_mutex.h"
#include "platform/named_semaphore.h"

namespace device_io {

struct OV1394_Context {
  std::unique_ptr<OV1394_Handle> device;
  platform::NamedSemaphore idleHandle;  // this context's handle of "C3Enable", open between uses
  uint32_t openFlags = kOV1394Overlapped;
  uint32_t maxPayload = 4;
  platform::NamedMutex commandMutex;

  // Capture set-up, written by the starter before the thread runs.
  uint8_t** buffers = nullptr;
  uint32_t bufferCount = 0;
  uint32_t attachCount = 0;
  uint32_t width = 0, height = 0;
  int32_t imageSize = 0;
  uint32_t bytesPerFrame = 0;
  uint32_t mode = 0;
  std::atomic<bool> continuous{false};
  std::atomic<uint32_t> transferActive{0};
  std::atomic<int32_t> stop{0};
  std::atomic<int32_t> lastCheckResult{1};
  std::atomic<int32_t> imageDataOk{1};
  std::atomic<uint32_t> previousWidth{0}, previousHeight{0};

  // The receive thread and what it leaves behind.
  std::unique_ptr<std::thread> thread;  // the starter's and the stopper's
  std::atomic<bool> hasThread{false};   // what other threads read of it

  // The ends of frames and sequences are kept as state: set when they happen, cleared when a
  // capture starts (and a frame end when a wait has taken it), so an end that came before the
  // wait is still seen. Guarded by eventLock.
  std::mutex eventLock;
  std::condition_variable eventChanged;
  bool isoPrepared = false;
  bool frameEnded = false;
  bool sequenceEnded = false;
  bool threadEnded = false;
  int threadExitCode = 0;

  std::mutex receiveSection;  // the single-image receive
  std::mutex stateSection;    // transfer result, current buffer index and frame count
  int32_t transferResult = 0;
  int32_t currentBuffer = 0;
  uint32_t framesReceived = 0;  // since the capture started
  // Per buffer: the frame last finished in it, and the request the driver holds there.
  RingRecords bufferRecords;

  OV1394_Geometry geometry;
  uint64_t bandwidthHandle = 0;
  uint32_t channel = 0xFFFFFFFF;
  uint64_t resourceHandle = 0;

  OV1394_RequestTarget Target() const { return {device.get(), openFlags, maxPayload}; }
};

// The layer's trace channel ("OV1394DLL"), configured by OV1394_Init.
TraceChannel& OV1394Trace();

// Processor idle states off (enable false) or back on around a capture.
void OV1394_IdleStates(OV1394_Context* context, bool enable);

}  // namespace device_io
