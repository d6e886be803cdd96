// Isochronous capture of the IEEE 1394 layer: set-up and release of the bus resources, one image
// in the caller's thread, sequences and endless streams on a receive thread, and the waits.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "Context.h"
#include "FrameCheck1394.h"
#include "device_io/Device_Usb.h"
#include "foundation/FunctionTrace.h"
#include "foundation/TTrace.h"
#include "platform/clock.h"
#include "platform/device_errors.h"
#include "platform/device_interface.h"
#include "platform/thread_priority.h"

namespace device_io {

namespace {

constexpr uint32_t kCancelled = 1223;  // a stop
constexpr uint32_t kTimeout = 1460;
constexpr uint32_t kWorkingSetQuota = 1453;
constexpr uint32_t kPending = 997;
using platform::syserr::kGenFailure;
using platform::syserr::kNotEnoughMemory;
constexpr int kPreparedTimeoutMs = 10000;
constexpr int kThreadEndTimeoutMs = 10000;
constexpr int kAttachTimeoutMs = 5000;
constexpr int kPollMs = 10;
constexpr int kRepairLimit = 10;

int receiveStatus(uint32_t result) {
  return result == kWorkingSetQuota ? OV1394_ERR_QUOTA : OV1394_ERR_RECEIVE;
}

int clampMs(int64_t ms) {
  return static_cast<int>(std::min<int64_t>(std::max<int64_t>(ms, 0), INT_MAX));
}

void setCurrentBuffer(OV1394_Context* c, int32_t index) {
  std::lock_guard<std::mutex> guard(c->stateSection);
  c->currentBuffer = index;
}

// A frame finished in buffer finished; the next one goes to buffer next.
void frameFinished(OV1394_Context* c, uint32_t finished, int32_t next) {
  std::lock_guard<std::mutex> guard(c->stateSection);
  c->currentBuffer = next;
  ++c->framesReceived;
  c->bufferRecords.Finished(finished, c->framesReceived);
}

// The buffer is about to be attached, with its request's record; then it is.
void bufferAttaching(OV1394_Context* c, uint32_t index, const platform::Overlapped* record) {
  std::lock_guard<std::mutex> guard(c->stateSection);
  c->bufferRecords.Queued(index, record);
}
void bufferAttached(OV1394_Context* c, uint32_t index) {
  std::lock_guard<std::mutex> guard(c->stateSection);
  c->bufferRecords.Started(index);
}

// The receive's requests are over (or about to go): what they left is no frame it took.
void endRecords(OV1394_Context* c) {
  std::lock_guard<std::mutex> guard(c->stateSection);
  c->bufferRecords.EndRun();
}

void storeTransferResult(OV1394_Context* c, int32_t result) {
  std::lock_guard<std::mutex> guard(c->stateSection);
  c->transferResult = result;
}

// A new capture into buffers buffers: no frame of it has come yet.
void startCount(OV1394_Context* c, uint32_t buffers) {
  std::lock_guard<std::mutex> guard(c->stateSection);
  c->transferResult = 0;
  c->framesReceived = 0;
  c->bufferRecords.Reset(buffers);
}

// Whether the scanner has left the bus: a request finds no device, or a handle its removal closed.
bool scannerGone(OV1394_Context* c) {
  if (!c->device || !c->device->Valid()) return true;
  uint32_t word = 0;
  const uint32_t err = ReadQuad(c->Target(), kOV1394CommandStatus, &word, true);
  namespace e = platform::syserr;
  return err == e::kDeviceNotConnected || err == e::kBadCommand || err == e::kAccessDenied;
}

// Sends "iss %x" for the channel (bit 16 for mode 1); waits until the firmware took it.
int startStreaming(OV1394_Context* c, uint32_t channel, bool mode1) {
  char text[32];
  int n = std::snprintf(text, sizeof text, "iss %x", (channel | 0xFF00) + (mode1 ? 0x10000 : 0));
  const uint32_t length = static_cast<uint32_t>(n + 1);
  if (length > kOV1394MaxCommandBytes) return OV1394_ERR_ARGUMENT;
  uint32_t answerLength = 0;
  uint8_t status = 0;
  return OV1394_ExecCmdResBin(c, reinterpret_cast<const uint8_t*>(text), length, nullptr, &answerLength,
                              &status);
}

// Waits for an attached buffer, polling so that a stop is seen: 0, the request's error, 1460
// after the time-out, 1223 when stopped.
uint32_t waitAttach(OV1394_Context* c, int timeoutMs, platform::Overlapped* record) {
  const uint32_t start = platform::GetTickCount();
  while (!c->stop) {
    if (record->Wait(kPollMs)) {
      size_t bytes = 0;
      uint32_t r = record->GetResult(&bytes, true);
      if (r == 0) return 0;
      UsbDebugPrint("GetOverlappedResult failed, LastError = %d\n", r);
      c->stop = 1;
      return r;
    }
    if (static_cast<int>(platform::GetTickCount() - start) >= timeoutMs) {
      c->stop = 1;
      return kTimeout;
    }
  }
  return kCancelled;
}

// Stop and cancel at the end of a receive; the first failure of the two.
uint32_t endReceive(OV1394_Context* c) {
  uint32_t stopped = IsochStop(c->Target(), c->resourceHandle);
  if (stopped != 0) UsbDebugPrint("IsochStop failed(2) = %d\n", stopped);
  uint32_t cancelled = CancelIsochTransfer(c->Target());
  if (cancelled != 0) UsbDebugPrint("CancelIsochTransfer failed with = %d\n", cancelled);
  return stopped ? stopped : cancelled;
}

// The bookkeeping of one receive run: a record per buffer and whether the driver holds it. The
// buffers' records never point at its records once it is gone.
struct ReceiveRun {
  explicit ReceiveRun(OV1394_Context* context) : c(context) {}
  ~ReceiveRun() {
    try {
      endRecords(c);
    } catch (...) {
    }
  }
  ReceiveRun(const ReceiveRun&) = delete;
  ReceiveRun& operator=(const ReceiveRun&) = delete;
  OV1394_Context* c;
  std::unique_ptr<platform::Overlapped[]> records;
  std::unique_ptr<bool[]> attached;
};

// One image into buffer, in the caller's thread.
uint32_t receiveOne(OV1394_Context* c, uint8_t* buffer) {
  if (!c->device || !c->device->Valid()) return 6;
  std::lock_guard<std::mutex> section(c->receiveSection);
  c->imageDataOk = 1;
  setCurrentBuffer(c, 0);
  platform::Overlapped record;
  const ReceiveRun ends(c);
  bufferAttaching(c, 0, &record);
  uint32_t result = IsochAttachBuffers(c->Target(), c->resourceHandle, c->bytesPerFrame, buffer,
                                       static_cast<uint32_t>(c->imageSize), &record);
  bufferAttached(c, 0);
  bool attached = result == 0 || result == kPending;
  if (!attached) {
    UsbDebugPrint("AttachBuffers failed(2) =  0x%x\n", result);
  } else {
    result = IsochListen(c->Target(), c->resourceHandle);
    if (result != 0 && result != kPending) {
      UsbDebugPrint("IsochListen failed(2) = %d\n", result);
    } else if (!record.Wait(kOV1394SingleImageTimeoutMs)) {
      // The buffer is given back by the stop and cancel below.
      result = kTimeout;
    } else {
      size_t bytes = 0;
      result = record.GetResult(&bytes, true);
      if (result != 0) UsbDebugPrint("AttachBuffers failed(3) dwRet = %d\n", result);
    }
  }
  if (result == 0) {
    c->lastCheckResult = OV1394_CheckFrame(c, buffer, c->width, c->height);
    if (!c->lastCheckResult) c->imageDataOk = 0;
  }
  if (result == 0)
    frameFinished(c, 0, 1);
  else
    setCurrentBuffer(c, 1);
  uint32_t ended = endReceive(c);
  // The driver owns the buffer until its request is back.
  if (attached) record.Wait(-1);
  return result ? result : ended;
}

// The ring part of a receive run: attach, listen, and take the buffers as they fill.
uint32_t receiveRing(OV1394_Context* c, uint8_t** buffers, uint32_t count, uint32_t n, ReceiveRun& run) {
  setCurrentBuffer(c, 0);
  const uint32_t size = static_cast<uint32_t>(c->imageSize);
  auto attach = [&](uint32_t index) {
    bufferAttaching(c, index, &run.records[index]);
    uint32_t err = IsochAttachBuffers(c->Target(), c->resourceHandle, c->bytesPerFrame, buffers[index], size,
                                      &run.records[index]);
    bufferAttached(c, index);
    if (err == 0 || err == kPending) {
      run.attached[index] = true;
      return uint32_t(0);
    }
    return err;
  };
  uint32_t result = 0;
  for (uint32_t i = 0; i < n && result == 0; ++i) {
    result = attach(i);
    if (result != 0) {
      UsbDebugPrint("AttachBuffers failed(1) =  0x%x, AttachIndex = %u\n", result, i);
      c->stop = 1;
    }
  }
  if (result == 0) {
    result = IsochListen(c->Target(), c->resourceHandle);
    if (result == kPending) result = 0;
    if (result != 0) UsbDebugPrint("IsochListen failed(2) = %d\n", result);
  }
  if (result != 0) return result;
  const int limit = c->mode == 1 ? 0 : kRepairLimit;
  uint32_t wait = 0, attachIndex = n - 1;
  int64_t last = -1;
  auto next = [count](uint32_t i) { return i + 1 >= count ? 0 : i + 1; };
  while (!c->stop) {
    if (!run.attached[wait]) {
      wait = next(wait);
      continue;
    }
    uint32_t r = waitAttach(c, kAttachTimeoutMs, &run.records[wait]);
    // A stop or a time-out leaves the request with the driver: it stays attached until it is back.
    if (!run.records[wait].IsPending()) run.attached[wait] = false;
    if (r != 0) return r;
    if (last >= 0) {
      int good = OV1394_CheckAndRepairFrame(c, buffers[wait], c->width, c->height,
                                            buffers[static_cast<uint32_t>(last)], limit);
      c->lastCheckResult = good;
      if (!good) c->imageDataOk = 0;
    }
    last = wait;
    wait = next(wait);
    frameFinished(c, static_cast<uint32_t>(last), static_cast<int32_t>(wait));
    std::this_thread::yield();
    {
      std::lock_guard<std::mutex> guard(c->eventLock);
      c->frameEnded = true;
    }
    c->eventChanged.notify_all();
    if (c->stop) break;
    if (!c->continuous && static_cast<uint32_t>(last) + 1 == count) break;
    attachIndex = next(attachIndex);
    uint32_t err = attach(attachIndex);
    if (err != 0) {
      UsbDebugPrint("AttachBuffers failed(3) =  0x%x, AttachIndex = %u\n", err, attachIndex);
      result = err;
      c->stop = 1;
    }
  }
  return result;
}

// The receive loop of a sequence or an endless run over the ring of buffers.
uint32_t receiveLoop(OV1394_Context* c, uint8_t** buffers, uint32_t count, uint32_t attachCount) {
  if (!c->device || !c->device->Valid()) return 6;
  c->imageDataOk = 1;
  const uint32_t n = std::min(count, std::max<uint32_t>(attachCount, 1));
  ReceiveRun run(c);
  try {
    run.records.reset(new (std::nothrow) platform::Overlapped[count]);
  } catch (const std::bad_alloc&) {
    // A record's own waiter found no memory.
  }
  run.attached.reset(new (std::nothrow) bool[count]());
  if (!run.records || !run.attached) {
    UsbDebugPrint("AttachOverLapped allocation error\n");
    return kNotEnoughMemory;
  }
  uint32_t result;
  try {
    result = receiveRing(c, buffers, count, n, run);
  } catch (const std::bad_alloc&) {
    // Memory that runs out on the way ends the run as a failed allocation at its start does.
    c->stop = 1;
    result = kNotEnoughMemory;
  } catch (...) {
    c->stop = 1;
    result = kGenFailure;
  }
  if (result == kCancelled) result = 0;
  uint32_t ended = 0;
  try {
    ended = endReceive(c);
    // The driver owns a buffer until its request is back, whatever the loop knew of it.
    for (uint32_t i = 0; i < count; ++i)
      if (run.attached[i] || run.records[i].IsPending()) run.records[i].Wait(-1);
  } catch (...) {
    // Records the driver may still complete are never freed under it.
    for (uint32_t i = 0; i < count; ++i)
      if (run.records[i].IsPending()) {
        (void)run.records.release();
        break;
      }
    if (result == 0) result = kNotEnoughMemory;
  }
  if (result == 0) result = ended;
  return result == kPending ? 0 : result;
}

// Streaming on the allocated channel, received until the run is over; the thread's status.
int runIsoThread(OV1394_Context* c) {
  uint32_t channel = 0;
  int status = InitIsoTransfer(c, c->attachCount, &channel);
  if (status != 0) return status;
  status = startStreaming(c, channel, c->mode == 1);
  if (status == 0) {
    {
      std::lock_guard<std::mutex> guard(c->eventLock);
      c->isoPrepared = true;
    }
    c->eventChanged.notify_all();
    do {
      uint32_t r = receiveLoop(c, c->buffers, c->bufferCount, c->attachCount);
      storeTransferResult(c, static_cast<int32_t>(r));
      if (r != 0) {
        // Ends the stream on purpose: a failed run tried again can fail at once, over and over.
        status = receiveStatus(r);
        c->stop = 1;
      }
    } while (c->continuous && !c->stop);
  }
  int freed = OV1394_FreeIsoResources(c);
  if (status == 0) status = freed;
  if (!c->continuous) {
    std::this_thread::yield();
    std::lock_guard<std::mutex> guard(c->eventLock);
    c->sequenceEnded = true;
  }
  return status;
}

// What escaped the thread's work ends the capture with a failed receive, never the process: the
// bus resources go back, and the waiters learn the end with the thread's.
int endFailedThread(OV1394_Context* c, uint32_t result) {
  try {
    storeTransferResult(c, static_cast<int32_t>(result));
    OV1394_FreeIsoResources(c);
  } catch (...) {
  }
  std::lock_guard<std::mutex> guard(c->eventLock);
  if (!c->continuous) c->sequenceEnded = true;
  return OV1394_ERR_RECEIVE;
}

void isoThread(OV1394_Context* c) {
  platform::SetHighestThreadPriority();
  int status;
  try {
    OV1394_IdleStates(c, false);
    status = runIsoThread(c);
  } catch (const std::bad_alloc&) {
    status = endFailedThread(c, kNotEnoughMemory);
  } catch (...) {
    status = endFailedThread(c, kGenFailure);
  }
  c->transferActive = 0;
  try {
    OV1394_IdleStates(c, true);
  } catch (...) {
  }
  {
    std::lock_guard<std::mutex> guard(c->eventLock);
    c->threadEnded = true;
    c->threadExitCode = status;
  }
  c->eventChanged.notify_all();
}

int startThread(OV1394_Context* c, uint8_t** buffers, uint32_t count, uint32_t attachCount, int32_t imageSize,
                uint32_t width, uint32_t height, uint32_t mode, bool continuous) {
  if (!c || count == 0 || !buffers) return OV1394_ERR_ARGUMENT;
  for (uint32_t i = 0; i < count; ++i)
    if (!buffers[i]) return OV1394_ERR_ARGUMENT;
  int stopped = OV1394_StopTransfer(c);
  if (stopped != 0) return stopped;
  c->buffers = buffers;
  c->bufferCount = count;
  c->attachCount = attachCount;
  c->imageSize = imageSize;
  c->width = width;
  c->height = height;
  startCount(c, count);
  c->continuous = continuous;
  c->mode = mode;
  c->transferActive = 1;
  {
    std::lock_guard<std::mutex> guard(c->eventLock);
    c->isoPrepared = c->frameEnded = c->sequenceEnded = c->threadEnded = false;
    c->threadExitCode = 0;
  }
  try {
    c->thread = std::make_unique<std::thread>([c] { isoThread(c); });
    c->hasThread = true;
  } catch (const std::exception&) {
    c->transferActive = 0;
    return OV1394_ERR_RECEIVE;
  }
  const uint32_t start = platform::GetTickCount();
  std::unique_lock<std::mutex> guard(c->eventLock);
  // A thread that ends before the firmware streams never will: its code is the reason.
  if (!c->eventChanged.wait_for(guard, std::chrono::milliseconds(kPreparedTimeoutMs),
                                [c] { return c->isoPrepared || c->threadEnded; })) {
    UsbDebugPrint("*** Timeout in Wait for IsoPrepared' Timeout=%d, Waited %d Ticks\r\n", kPreparedTimeoutMs,
                  static_cast<int>(platform::GetTickCount() - start));
    return OV1394_ERR_TIMEOUT;
  }
  return c->isoPrepared ? 0 : c->threadExitCode;
}

}  // namespace

uint32_t OV1394_SpeedCode(int32_t busSpeed) {
  switch (busSpeed) {
    case 200:
      return 2;
    case 400:
      return 4;
    case 800:
      return 8;
    default:
      return 1;
  }
}

int OV1394_FrameEndTimeoutMs(int32_t frameTime) {
  const int64_t product = int64_t(frameTime) * 3;
  return clampMs(product < 50 ? 5050 : product + 5000);
}

int OV1394_SequenceEndTimeoutMs(uint32_t count, int32_t frameTime) {
  const int64_t product = int64_t(frameTime) * count * 3;
  return clampMs(product < 50 ? 5050 : product + 5000);
}

int InitIsoTransfer(OV1394_Context* c, uint32_t attachCount, uint32_t* channel) {
  FunctionTrace trace(&OV1394Trace(), TRACE_ENTER_EXIT, "InitIsoTransfer");
  const OV1394_Geometry& g = c->geometry;
  if (static_cast<int32_t>(c->width) != g.Width || static_cast<int32_t>(c->height) != g.Height ||
      c->imageSize != g.ImageSize)
    return OV1394_ERR_GEOMETRY_CHANGED;
  const uint32_t speed = OV1394_SpeedCode(g.BusSpeed);
  uint32_t maxSpeed = 0;
  if (GetMaxSpeedBetweenDevices(c->Target(), &maxSpeed) != 0) return OV1394_ERR_SPEED_QUERY;
  if (maxSpeed < speed) return OV1394_ERR_SPEED;
  uint64_t bandwidth = 0;
  uint32_t available = 0;
  const uint32_t packet = static_cast<uint32_t>(g.PacketSize);
  if (IsochAllocateBandwidth(c->Target(), packet, speed, &bandwidth, &available) != 0)
    return OV1394_ERR_ALLOCATE;
  trace.Printf(TRACE_INTERNAL, "bandwidth.hBandwidth= = 0x%p", reinterpret_cast<void*>(bandwidth));
  trace.Printf(TRACE_INTERNAL, "bandwidth.BytesPerFrameAvailable = %d", available);
  trace.Printf(TRACE_INTERNAL, "bandwidth.nMaxBytesPerFrameRequested = %d", packet);
  c->bandwidthHandle = bandwidth;
  c->bytesPerFrame = packet;
  uint32_t allocated = 0;
  if (IsochAllocateChannel(c->Target(), 0xFFFFFFFF, &allocated) != 0) {
    OV1394_FreeIsoResources(c);
    return OV1394_ERR_ALLOCATE;
  }
  c->channel = allocated;
  uint64_t resource = 0;
  if (IsochAllocateResources(c->Target(), speed, allocated, packet, attachCount,
                             static_cast<uint32_t>(c->imageSize), &resource) != 0) {
    OV1394_FreeIsoResources(c);
    return OV1394_ERR_RESOURCES;
  }
  trace.Printf(TRACE_INTERNAL, "scanner.HandleResource= = 0x%p", reinterpret_cast<void*>(resource));
  c->resourceHandle = resource;
  if (channel) *channel = allocated;
  return 0;
}

int OV1394_FreeIsoResources(OV1394_Context* c) {
  static const uint8_t kStop[] = "isp";
  uint32_t answerLength = 0;
  uint8_t status = 0;
  // The firmware's answer is waited for: a scanner that did not take the stop may stream on, and
  // the caller learns it. One that left the bus streams nothing.
  int stopped = OV1394_ExecCmdResBin(c, kStop, sizeof kStop, nullptr, &answerLength, &status);
  if (stopped != 0 && scannerGone(c)) stopped = 0;
  if (stopped != 0) UsbDebugPrint("isp failed = %d\n", stopped);
  if (c->resourceHandle) IsochFreeResources(c->Target(), c->resourceHandle);
  if (c->channel != 0xFFFFFFFF) IsochFreeChannel(c->Target(), c->channel);
  if (c->bandwidthHandle) IsochFreeBandwidth(c->Target(), c->bandwidthHandle);
  c->resourceHandle = 0;
  c->channel = 0xFFFFFFFF;
  c->bandwidthHandle = 0;
  return stopped;
}

int OV1394_AcquireImage(OV1394_Context* c, uint8_t* buffer, int32_t imageSize, uint32_t width,
                        uint32_t height) {
  if (!c || !buffer) return OV1394_ERR_ARGUMENT;
  int result = OV1394_StopTransfer(c);
  if (result != 0) return result;
  c->width = width;
  c->height = height;
  c->imageSize = imageSize;
  startCount(c, 1);
  uint32_t channel = 0;
  result = InitIsoTransfer(c, 1, &channel);
  if (result != 0) return result;
  result = startStreaming(c, channel, false);
  if (result == 0) {
    OV1394_IdleStates(c, false);
    uint32_t received = receiveOne(c, buffer);
    OV1394_IdleStates(c, true);
    storeTransferResult(c, static_cast<int32_t>(received));
    if (received != 0)
      result = receiveStatus(received);
    else if (!c->imageDataOk)
      // A damaged frame is no image: the caller learns it here, not from a later wait.
      result = OV1394_ERR_DATA_LOST;
  }
  const int stopped = OV1394_FreeIsoResources(c);
  return result != 0 ? result : stopped;
}

int OV1394_AcquireSequence(OV1394_Context* c, uint8_t** buffers, uint32_t count, uint32_t attachCount,
                           int32_t imageSize, uint32_t width, uint32_t height, uint32_t mode) {
  if (mode > 1) return OV1394_ERR_ARGUMENT;
  return startThread(c, buffers, count, attachCount, imageSize, width, height, mode, false);
}

int OV1394_AcquireEndless(OV1394_Context* c, uint8_t** buffers, uint32_t count, uint32_t attachCount,
                          int32_t imageSize, uint32_t width, uint32_t height) {
  return startThread(c, buffers, count, attachCount, imageSize, width, height, 0, true);
}

int OV1394_StopTransfer(OV1394_Context* c) {
  if (!c) return OV1394_ERR_ARGUMENT;
  int exitCode = 0;
  if (c->thread) {
    c->stop = 1;
    bool ended;
    {
      std::unique_lock<std::mutex> guard(c->eventLock);
      ended = c->eventChanged.wait_for(guard, std::chrono::milliseconds(kThreadEndTimeoutMs),
                                       [c] { return c->threadEnded; });
      exitCode = c->threadExitCode;
    }
    if (!ended) {
      UsbDebugPrint("Wait for thread end returned with Timeout of 5 sec-Thread NOT stopped\n");
      return OV1394_ERR_THREAD_STOP;
    }
    c->thread->join();
    c->thread.reset();
    c->hasThread = false;
    c->stop = 0;
  }
  const int stopped = OV1394_FreeIsoResources(c);
  {
    std::lock_guard<std::mutex> guard(c->eventLock);
    c->isoPrepared = false;
  }
  return exitCode != 0 ? exitCode : stopped;
}

int OV1394_WaitFrameEnd(OV1394_Context* c) {
  if (!c) return OV1394_ERR_ARGUMENT;
  std::unique_lock<std::mutex> guard(c->eventLock);
  if (c->transferActive) {
    const int timeout = OV1394_FrameEndTimeoutMs(c->geometry.FrameTime);
    const uint32_t start = platform::GetTickCount();
    // A thread that ends takes no more frames: its end ends the wait too.
    if (!c->eventChanged.wait_for(guard, std::chrono::milliseconds(timeout),
                                  [c] { return c->frameEnded || c->threadEnded; })) {
      TTracePrintf("*** Timeout in Wait for 'Thread_hEventEndFrame' Timeout=%d, Waited %d Ticks\n", timeout,
                   static_cast<int>(platform::GetTickCount() - start));
      return OV1394_ERR_TIMEOUT;
    }
    if (c->frameEnded) {
      c->frameEnded = false;
      return c->lastCheckResult == 0 ? OV1394_ERR_DATA_LOST : 0;
    }
  }
  if (c->hasThread) {
    // The thread clears the transfer flag only on its way out; its exit code follows shortly.
    c->eventChanged.wait_for(guard,
                             std::chrono::milliseconds(OV1394_FrameEndTimeoutMs(c->geometry.FrameTime)),
                             [c] { return c->threadEnded; });
    if (!c->threadEnded) return OV1394_ERR_WAIT;
    UsbDebugPrint("*** Thread return code: %d", c->threadExitCode);
    return c->threadExitCode;
  }
  UsbDebugPrint("OV1394_WaitFrameEnd called without having image transfer\n");
  return OV1394_ERR_WAIT;
}

int OV1394_WaitAcqEnd(OV1394_Context* c) {
  if (!c) return OV1394_ERR_ARGUMENT;
  if (!c->transferActive && !c->hasThread) {
    UsbDebugPrint("OV1394_WaitAcqEnd called without having image transfer\n");
    return OV1394_ERR_WAIT;
  }
  const int timeout = OV1394_SequenceEndTimeoutMs(c->bufferCount, c->geometry.FrameTime);
  const uint32_t start = platform::GetTickCount();
  {
    std::unique_lock<std::mutex> guard(c->eventLock);
    // A sequence that ended before this wait is still done: its end is kept until the next start.
    if (!c->eventChanged.wait_for(guard, std::chrono::milliseconds(timeout),
                                  [c] { return c->sequenceEnded || c->threadEnded; })) {
      TTracePrintf("*** Timeout in Wait for 'Thread_hEventEndFrame' Timeout=%d, Waited %d Ticks\n", timeout,
                   static_cast<int>(platform::GetTickCount() - start));
      return OV1394_ERR_TIMEOUT;
    }
  }
  int result = OV1394_StopTransfer(c);
  if (result != 0) return result;
  return c->imageDataOk ? 0 : OV1394_ERR_DATA_LOST;
}

int OV1394_GetFramesReceived(OV1394_Context* c, uint32_t* count) {
  if (!c || !count) return OV1394_ERR_ARGUMENT;
  std::lock_guard<std::mutex> guard(c->stateSection);
  *count = c->framesReceived;
  return 0;
}

int OV1394_GetBufferFrame(OV1394_Context* c, uint32_t buffer, uint64_t* frame, bool* writing) {
  if (!c || !frame || !writing) return OV1394_ERR_ARGUMENT;
  BufferFrame record;
  std::lock_guard<std::mutex> guard(c->stateSection);
  if (!c->bufferRecords.Get(buffer, &record)) return OV1394_ERR_ARGUMENT;
  *frame = record.frame;
  *writing = record.writing;
  return 0;
}

int OV1394_GetAquireState(OV1394_Context* c, OV1394_AcquireState* state) {
  if (!c || !state || state->size != sizeof(OV1394_AcquireState)) return OV1394_ERR_ARGUMENT;
  std::lock_guard<std::mutex> guard(c->stateSection);
  state->currentBuffer = c->currentBuffer;
  state->transferResult = c->transferResult;
  state->running = c->hasThread && !c->stop ? 1 : 0;
  return 0;
}

}  // namespace device_io
