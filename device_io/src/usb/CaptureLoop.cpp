// The capture thread of the USB transport: up to eight image reads queued at the driver, frame
// checks and repair, restarts after broken transfers, and the end of streaming.
#include <algorithm>
#include <cstring>
#include <new>

#include "TransferState.h"
#include "device_io/Device_Usb.h"
#include "device_io/OrvusbProtocol.h"
#include "foundation/vlThreadSleep.h"
#include "platform/clock.h"
#include "platform/thread_priority.h"

namespace device_io {
namespace {

constexpr uint32_t kMaxQueuedReads = 8;
constexpr int kImageTimeoutMs = 5000;
constexpr int kImagePollMs = 10;
constexpr uint32_t kImagePipe = 0;
// A read the driver keeps past the bounded wait is cancelled and given this long before it is set
// aside as stranded.
constexpr int kCancelWaitMs = 5000;

// The request result of a read whose completion the loop has handled.
constexpr uint32_t kReadTaken = 0xFFFFFFFF;

bool isPending(uint32_t result) {
  return result == platform::syserr::kIoPending;
}

}  // namespace

uint32_t Device_Usb::RequestImage(uint8_t* buffer, platform::Overlapped* record) {
  uint32_t pipe = kImagePipe;
  return state_->driver->ControlAsync(IOCTL_ORVUSB_REQUEST_IMAGE, &pipe, sizeof pipe, buffer,
                                      static_cast<size_t>(state_->imageSize), record);
}

uint32_t Device_Usb::ResetPipe(uint32_t pipe) {
  return state_->driver->Control(IOCTL_ORVUSB_RESET_PIPE, &pipe, sizeof pipe, nullptr, 0, nullptr);
}

uint32_t Device_Usb::AbortPipe(uint32_t pipe) {
  return state_->driver->Control(IOCTL_ORVUSB_ABORT_PIPE, &pipe, sizeof pipe, nullptr, 0, nullptr);
}

Device_Usb::_LoopRun::~_LoopRun() {
  // Never left pointing at records about to go.
  owner->_EndRecords();
  if (ended || queued == 0) return;
  try {
    owner->_EndStreaming(*this);
  } catch (...) {
    // Records the driver may still complete are never freed under it.
    for (auto& r : records)
      if (r && r->IsPending()) (void)r.release();
  }
}

void Device_Usb::CaptureThread(int stream) {
  // The frame receiver keeps the scanner's frames going at the sensor's pace, as the IEEE 1394
  // receive thread does, ahead of the ordinary threads of the machine.
  platform::SetHighestThreadPriority();
  _TransferState& s = *state_;
  const bool continuous = s.continuous;
  {
    std::lock_guard<std::mutex> guard(s.stateMutex);
    s.running = true;
  }
  s.started.Set();
  int result;
  bool loopEnded = false;
  try {
    // A broken-off transfer restarts streaming in this thread; the caller sees nothing of it.
    do {
      result = RequestImageLoop(stream, s.buffers, s.bufferCount);
    } while (result == OVUSB_EOF && !s.stop);
    loopEnded = true;
  } catch (const boost::thread_interrupted&) {
    std::lock_guard<std::mutex> guard(s.stateMutex);
    s.running = false;
    return;
  } catch (const std::bad_alloc&) {
    // Anything else that escapes the loop ends the capture with an error, never the process.
    result = OVUSB_NO_MEMORY;
  } catch (...) {
    result = OVUSB_ERROR;
  }
  {
    std::lock_guard<std::mutex> guard(s.stateMutex);
    s.loopResult = result;
    s.running = false;
  }
  // A single image or a sequence streams no more once its loop is over ("isp" went at the loop's
  // end): the scanner's stream is free for another transport now, not at this one's stop. A loop
  // left by an exception, or whose "isp" failed, may have left the scanner streaming: the caller's
  // stop sends "isp" and gives the stream back. The caller's thread touches the claim only once
  // this thread is joined.
  if (!continuous && loopEnded && s.streamStopped && s.stream) s.stream->Give();
  // Whoever waits learns the end now, not at its time-out.
  if (!continuous) s.sequenceEnd.Set();
  if (result != 0) s.frameEnd.Set();
}

int Device_Usb::_ImageResult(platform::Overlapped* record) {
  size_t bytes = 0;
  uint32_t err = record->GetResult(&bytes, true);
  int result = 0;
  if (err != 0) {
    UsbDebugPrint("Device_Usb::WaitForImage(): GetOverlappedResult failed, LastError = %u\n", err);
    if (err != platform::syserr::kIoPending)
      UsbDebugPrint("Device_Usb::WaitForImage(): CaptureOverlapped->Internal = %lu\n",
                    static_cast<unsigned long>(record->Status()));
    result = SystemErrorToOVUSBStatus(err);
    if (result == OVUSB_EOF) return result;
    if (result != OVUSB_LENGTH) {
      state_->stop = true;
      return result;
    }
  }
  if (bytes != static_cast<size_t>(state_->imageSize)) {
    UsbDebugPrint("Device_Usb::WaitForImage(): ByteTransferd  %zx != ImageBufferSize %x\n", bytes,
                  static_cast<unsigned>(state_->imageSize));
    return OVUSB_LENGTH;
  }
  return result;
}

int Device_Usb::WaitForImage(int timeoutMs, platform::Overlapped* record) {
  uint32_t start = platform::GetTickCount();
  // The stop flag is looked at between slices of at most 10 ms.
  while (record->IsPending()) {
    if (state_->stop) return OVUSB_STOPPED;
    if (platform::GetTickCount() - start > static_cast<uint32_t>(timeoutMs)) {
      state_->stop = true;
      return OVUSB_TIMEOUT;
    }
    record->Wait(kImagePollMs);
  }
  return _ImageResult(record);
}

int Device_Usb::_OpenLoop(_LoopRun& run, uint32_t count) {
  try {
    run.records.resize(count);
    for (auto& r : run.records) r = std::make_unique<platform::Overlapped>();
    run.results.assign(count, 0);
  } catch (const std::bad_alloc&) {
    return OVUSB_NO_MEMORY;
  }
  {
    std::lock_guard<std::mutex> guard(state_->stateMutex);
    state_->frameCounter = 0;
  }
  // A driver without pipe control refuses the reset; its reads are cancelled instead of aborted.
  if (ResetPipe(kImagePipe) == platform::syserr::kInvalidParameter) run.cancelInsteadOfAbort = true;
  return 0;
}

void Device_Usb::_ReadQueued(uint32_t index, const platform::Overlapped* record) {
  std::lock_guard<std::mutex> guard(state_->stateMutex);
  state_->bufferRecords.Queued(index, record);
}

void Device_Usb::_ReadStarted(uint32_t index) {
  std::lock_guard<std::mutex> guard(state_->stateMutex);
  state_->bufferRecords.Started(index);
}

void Device_Usb::_EndRecords() {
  std::lock_guard<std::mutex> guard(state_->stateMutex);
  state_->bufferRecords.EndRun();
}

int Device_Usb::_QueueReads(_LoopRun& run, uint8_t** buffers, uint32_t n, const char* failureText) {
  for (uint32_t i = 0; i < n; ++i) {
    // The driver may write into the buffer from the moment the read is queued.
    _ReadQueued(i, run.records[i].get());
    run.results[i] = RequestImage(buffers[i], run.records[i].get());
    _ReadStarted(i);
    run.queued = i + 1;
    if (run.results[i] != 0 && !isPending(run.results[i])) {
      UsbDebugPrint(failureText, run.results[i], i);
      state_->stop = true;
      return SystemErrorToOVUSBStatus(run.results[i]);
    }
  }
  return 0;
}

void Device_Usb::_EndStreaming(_LoopRun& run) {
  run.ended = true;
  // What the reads left behind is no frame the loop took.
  _EndRecords();
  if (run.records.empty()) return;
  if (run.cancelInsteadOfAbort) {
    state_->driver->CancelAll();
  } else {
    uint32_t err = AbortPipe(kImagePipe);
    if (err != 0 && !isPending(err)) UsbDebugPrint("AbortPipe Failed = %u\n", err);
  }
  // Every wait is bounded; a read the driver still holds after that is cancelled, and one that
  // outlives even that keeps its record (and its buffer) until it completes.
  const int bound = FrameEndTimeoutMs(state_->frameTime);
  bool timedOut = false;
  for (uint32_t i = 0; i < run.queued && !timedOut; ++i)
    if (run.records[i]->IsPending() && !run.records[i]->Wait(bound)) timedOut = true;
  for (uint32_t i = 0; i < run.queued; ++i) {
    if (!run.records[i]->IsPending()) continue;
    state_->driver->Cancel(run.records[i].get());
    if (!run.records[i]->Wait(kCancelWaitMs)) state_->stranded.push_back(std::move(run.records[i]));
  }
}

int Device_Usb::_CloseLoop(int result) {
  int stopped = ExecuteCmd("isp", nullptr, ANSWER_NONE, nullptr);
  state_->streamStopped = stopped == 0;
  return result == 0 || result == OVUSB_STOPPED ? stopped : result;
}

void Device_Usb::_StoreLoopResult(int result) {
  std::lock_guard<std::mutex> guard(state_->stateMutex);
  state_->loopResult = result;
}

uint32_t Device_Usb::_NextIndex(uint32_t index) const {
  return index + 1 >= state_->ringCount ? 0 : index + 1;
}

void Device_Usb::_FrameDone(uint32_t finished, uint32_t next, bool announce) {
  {
    std::lock_guard<std::mutex> guard(state_->stateMutex);
    state_->frameCounter = next;
    ++state_->framesWritten;
    state_->bufferRecords.Finished(finished, state_->framesWritten);
    if (announce) state_->frameSeen = true;
  }
  if (announce) state_->frameEnd.Set();
}

void Device_Usb::_SettleStrandedReads() {
  auto& stranded = state_->stranded;
  if (stranded.empty()) return;
  state_->driver->CancelAll();
  for (auto& r : stranded) r->Wait(-1);
  stranded.clear();
}

int Device_Usb::RequestImageLoop(int stream, uint8_t** buffers, uint32_t count) {
  (void)stream;
  _TransferState& s = *state_;
  if (!s.driver) return OVUSB_NOT_OPEN;
  s.sequenceResult = 1;
  _LoopRun run(*this);
  int result = _OpenLoop(run, count);
  if (result != 0) return _CloseLoop(result);
  const uint32_t n = std::min(count, kMaxQueuedReads);
  // A spare copy of the last good frame, needed only when the ring has a single buffer (then the
  // damaged frame lies over the previous one).
  std::unique_ptr<uint8_t[]> spare;
  if (s.ringCount == 1 && s.continuous) {
    spare.reset(new (std::nothrow) uint8_t[static_cast<size_t>(s.imageSize)]);
    if (!spare) result = OVUSB_NO_MEMORY;
  }
  if (result == 0) result = _QueueReads(run, buffers, n, "RequestImage Failed = %u, i = %u\n");
  if (result == 0 && s.v250) _ShiftedImageCheck();
  // The stop flag is left as the caller set it: a stop asked for while streaming starts holds.
  if (result == 0) result = ExecuteCmd("iss 0", nullptr, ANSWER_NONE, nullptr);

  bool restart = false;
  if (result == 0) {
    uint32_t waitIndex = 0, queuedIndex = n - 1;
    int64_t lastIndex = -1;
    bool haveSpare = false;
    while ((s.continuous || lastIndex + 1 != static_cast<int64_t>(count)) && !s.stop) {
      bool completed = false;
      int r = _TakeRead(run, waitIndex);
      if (r != kNoRead) {
        if (r == OVUSB_EOF) {
          UsbDebugPrint(
              "USB_STUB: OOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOO\n");
          UsbDebugPrint(
              "USB_STUB: OOO  STATUS_END_OF_FILE, CaptureIndex = %u                           OOO\n",
              waitIndex);
          UsbDebugPrint(
              "USB_STUB: OOO  Comes from the system, when other usb devices are disconnected  OOO\n");
          UsbDebugPrint(
              "USB_STUB: OOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOO\n");
          restart = true;
          result = OVUSB_EOF;
          break;
        }
        if (r == OVUSB_STOPPED) {
          result = r;
          break;
        }
        if (r == OVUSB_LENGTH) {
          UsbDebugPrint("USB_STUB: xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n");
          UsbDebugPrint("USB_STUB: ***VERY STRANGE*** STATUS_BUFFER_OVERFLOW, CaptureIndex = %u\n",
                        waitIndex);
          UsbDebugPrint("USB_STUB: xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n");
          // The short frame is not left as garbage: the previous good frame takes its place.
          const size_t size = static_cast<size_t>(s.imageSize);
          if (haveSpare)
            std::memcpy(buffers[waitIndex], spare.get(), size);
          else if (lastIndex >= 0 && static_cast<uint32_t>(lastIndex) != waitIndex)
            std::memcpy(buffers[waitIndex], buffers[lastIndex], size);
          restart = true;
          result = OVUSB_EOF;
          break;
        }
        if (r != 0) {
          result = r;
          s.stop = true;
        } else {
          if (lastIndex >= 0) {
            const uint8_t* previous = haveSpare ? spare.get() : buffers[lastIndex];
            int check = _CheckAndRepairFrame(buffers[waitIndex], s.width, s.height, previous, kBadFrameLimit);
            s.lastCheckResult = check;
            if (check == OVUSB_FRAME_CHECK) s.sequenceResult = OVUSB_FRAME_CHECK;
          }
          if (spare) {
            std::memcpy(spare.get(), buffers[waitIndex], static_cast<size_t>(s.imageSize));
            haveSpare = true;
          }
          lastIndex = waitIndex;
          completed = true;
        }
      }
      if (_EndOfPass(run, buffers, count, completed, completed, lastIndex, &waitIndex, &queuedIndex, &result,
                     "STUB:RequestImage failed(3) =  0x%x, CaptureIndex = %u\n"))
        break;
    }
    if (!restart) _StoreLoopResult(result);
  }
  _EndStreaming(run);
  return _CloseLoop(result);
}

bool Device_Usb::_EndOfPass(_LoopRun& run, uint8_t** buffers, uint32_t count, bool taken, bool announce,
                            int64_t lastIndex, uint32_t* waitIndex, uint32_t* queuedIndex, int* result,
                            const char* failureText) {
  if (state_->stop) return true;
  if (taken) {
    const uint32_t finished = *waitIndex;
    *waitIndex = _NextIndex(*waitIndex);
    _FrameDone(finished, *waitIndex, announce);
  }
  _QueueNextRead(run, buffers, count, queuedIndex, result, failureText);
  if (!state_->continuous && lastIndex + 1 == static_cast<int64_t>(count)) return true;
  boost::this_thread::interruption_point();
  return false;
}

int Device_Usb::_TakeRead(_LoopRun& run, uint32_t index) {
  uint32_t& requestResult = run.results[index];
  // A read that completed at once is a completed frame as much as one that was awaited.
  if (!isPending(requestResult) && requestResult != 0) return kNoRead;
  int r = isPending(requestResult) ? WaitForImage(kImageTimeoutMs, run.records[index].get())
                                   : _ImageResult(run.records[index].get());
  requestResult = kReadTaken;
  return r;
}

void Device_Usb::_QueueNextRead(_LoopRun& run, uint8_t** buffers, uint32_t count, uint32_t* queuedIndex,
                                int* result, const char* failureText) {
  if (!state_->continuous && *queuedIndex + 1 == count) return;
  *queuedIndex = _NextIndex(*queuedIndex);
  _ReadQueued(*queuedIndex, run.records[*queuedIndex].get());
  uint32_t err = RequestImage(buffers[*queuedIndex], run.records[*queuedIndex].get());
  _ReadStarted(*queuedIndex);
  run.results[*queuedIndex] = err;
  if (err != 0 && !isPending(err)) {
    UsbDebugPrint(failureText, err, *queuedIndex);
    *result = SystemErrorToOVUSBStatus(err);
    state_->stop = true;
  }
}

void Device_Usb::_ShiftedImageCheck() {
  const uint32_t mode = (state_->camFeatures >> 16) & 0x3F;
  const char* fix = nullptr;
  uint32_t required = 0;
  if (mode == 1) {
    fix = "cw 0 ff";
    required = 0xFF;
  } else if ((0x38D10000B8FDull >> mode) & 1) {
    fix = "cw 0 0";
    required = 0;
  } else if (mode == 8 || mode == 9 || mode == 10 || mode == 41) {
    fix = "cw 0 d1";
    required = 0xD1;
  }
  if (!fix) return;
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (attempt == 2) vlThread::Sleep(5);
    if (attempt >= 3) vlThread::Sleep(10);
    uint32_t value = 0;
    if (ExecuteCmd("cr 0", nullptr, ANSWER_HEX16, &value) != 0) continue;
    if (value == required) return;
    trace_.Print(TRACE_ERROR, "*** ORVAR7 shifted image condition, cam mode: 0x%x, cr0: 0x%x ***", mode,
                 value);
    ExecuteCmd(fix, nullptr, ANSWER_NONE, nullptr);
  }
}

}  // namespace device_io
