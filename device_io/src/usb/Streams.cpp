// The image streams of the USB transport: configuration, start, waits, stop and the buffer queries.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "TransferState.h"
#include "device_io/Device_Usb.h"
#include "platform/clock.h"
#include "platform/device_errors.h"

namespace device_io {
namespace {

// What the system's virtual memory adds to each image buffer.
constexpr size_t kAllocationGranularity = 0x10000;
constexpr std::align_val_t kBufferAlignment{16};
constexpr int kStartTimeoutMs = 5000;
constexpr int kMinimumWaitMs = 50;
constexpr int64_t kSequenceSlackMs = 5000;
constexpr size_t kAnswerBytes = 1024;

// The bus no longer has the scanner, or its driver no longer serves it (removed, being deleted,
// powered down): it streams no more.
bool scannerLost(uint32_t systemError) {
  namespace e = platform::syserr;
  return systemError == e::kDeviceNotConnected || systemError == e::kBadCommand ||
         systemError == e::kAccessDenied;
}

int clampMs(int64_t ms) {
  return static_cast<int>(std::min<int64_t>(std::max<int64_t>(ms, 0), INT_MAX));
}

}  // namespace

int Device_Usb::FrameEndTimeoutMs(int32_t frameTime) {
  return clampMs(std::max<int64_t>(int64_t(5) * frameTime, kMinimumWaitMs));
}

int Device_Usb::SequenceEndTimeoutMs(uint32_t count, int32_t frameTime) {
  return clampMs(std::max<int64_t>(int64_t(count) * frameTime * 3, kMinimumWaitMs) + kSequenceSlackMs);
}

StreamEntry* Device_Usb::_Stream(int stream) {
  if (stream < 0 || static_cast<size_t>(stream) >= streams_.size()) return nullptr;
  return &streams_[stream];
}

int Device_Usb::_QueryImageGeometry() {
  UsbGeometryRecord& g = state_->geometry;
  if (g.size != sizeof(UsbGeometryRecord)) return OVUSB_BAD_ARGUMENT;
  char command[16];
  std::snprintf(command, sizeof command, "isc %x", 255);
  char answer[1024] = {};
  int result = ExecuteCmd(command, nullptr, ANSWER_TEXT, answer);
  if (result != 0) return result;
  int32_t v[8];
  unsigned features = 0;
  int n = std::sscanf(answer, "%d %d %d %d %x %d %d %d", &v[0], &v[1], &v[2], &v[3], &features, &v[5], &v[6],
                      &v[7]);
  if (n != 8 || v[0] <= 0 || v[1] <= 0 || v[2] <= 0) return OVUSB_BAD_GEOMETRY;
  // An image larger than the signed size the streams carry is no geometry either.
  if (int64_t(v[0]) * v[1] > INT32_MAX) return OVUSB_BAD_GEOMETRY;
  g.width = v[0];
  g.height = v[1];
  g.packetSize = v[2];
  g.busSpeed = v[3];
  g.camFeatures = features;
  g.frameTime = v[5];
  g.offsX = v[6];
  g.offsY = v[7];
  g.imageSize = v[0] * v[1];
  return 0;
}

int Device_Usb::Config(int stream, int32_t actions, int32_t bufferCount) {
  StreamEntry* entry = _Stream(stream);
  uint16_t count = static_cast<uint16_t>(bufferCount);
  if (!IsOpen() || !state_ || !entry) return -1;
  if (!(actions & (CONFIG_QUERY_GEOMETRY | CONFIG_ALLOCATE_BUFFERS)) || count == 0) return -1;
  int result = 0;
  if (actions & CONFIG_QUERY_GEOMETRY) {
    entry->flags &= ~STREAM_GEOMETRY;
    state_->geometry.size = sizeof(UsbGeometryRecord);
    result = _QueryImageGeometry();
    const UsbGeometryRecord& g = state_->geometry;
    entry->info.Width = g.width;
    entry->info.Height = g.height;
    entry->info.OffsX = g.offsX;
    entry->info.OffsY = g.offsY;
    entry->info.CamFeatures = static_cast<int32_t>(g.camFeatures);
    entry->info.FrameTime = g.frameTime;
    entry->info.MirrorX = (g.camFeatures >> 9) & 1;
    entry->info.MirrorY = (g.camFeatures >> 8) & 1;
    entry->info.Interlace = (g.camFeatures >> 7) & 1;
    entry->info.CamMode = static_cast<uint8_t>(g.camFeatures >> 16);
    entry->imageSize = g.imageSize;
    entry->flags |= STREAM_GEOMETRY;
    if (!(actions & CONFIG_ALLOCATE_BUFFERS)) return result;
  }
  if (!(entry->flags & STREAM_GEOMETRY)) return -1;
  if (entry->flags & STREAM_BUFFERS) {
    int r = StopAcqusition(stream);
    if (r != 0) return r;
    r = ReleaseBuffers(stream);
    if (r != 0) return r;
    entry->flags &= ~(STREAM_ACQUIRING | STREAM_BUFFERS);
  }
  entry->Buffer = new (std::nothrow) uint8_t*[count + 1]();
  entry->BufferIntern = new (std::nothrow) uint8_t*[count + 1]();
  if (!entry->Buffer || !entry->BufferIntern) {
    _FreeBuffers(*entry);
    return -1;
  }
  // A new entry's image size is -1: its buffers are the granularity less one byte.
  const size_t bytes = static_cast<size_t>(int64_t(entry->imageSize) + int64_t(kAllocationGranularity));
  for (uint16_t i = 0; i < count; ++i) {
    auto* block = static_cast<uint8_t*>(::operator new[](bytes, kBufferAlignment, std::nothrow));
    if (!block) {
      _FreeBuffers(*entry);
      return -1;
    }
    // Committed memory starts zeroed.
    std::memset(block, 0, bytes);
    entry->Buffer[i] = entry->BufferIntern[i] = block;
    entry->bufferCount = i + 1;
  }
  entry->bufferCount = count;
  entry->flags |= STREAM_BUFFERS;
  return result;
}

void Device_Usb::_FreeBuffers(StreamEntry& entry) {
  if (state_) {
    _SettleStrandedReads();
    std::lock_guard<std::mutex> guard(state_->stateMutex);
    state_->bufferRecords.Reset(0);
  }
  if (entry.BufferIntern)
    for (uint8_t** b = entry.BufferIntern; *b; ++b) ::operator delete[](*b, kBufferAlignment);
  delete[] entry.Buffer;
  delete[] entry.BufferIntern;
  entry.Buffer = entry.BufferIntern = nullptr;
  entry.bufferCount = 0;
}

int Device_Usb::ReleaseBuffers(int stream) {
  StreamEntry* entry = _Stream(stream);
  if (!entry) return -1;
  int result = 0;
  if (entry->flags & STREAM_BUFFERS) {
    result = StopAcqusition(stream);
    entry->flags &= ~(STREAM_ACQUIRING | STREAM_BUFFERS);
  }
  _FreeBuffers(*entry);
  return result;
}

int Device_Usb::_StartCapture(int stream, uint8_t** buffers, uint32_t count, int32_t imageSize,
                              uint32_t width, uint32_t height, bool continuous) {
  if (!state_) return OVUSB_NOT_OPEN;
  if (count == 0 || !buffers || imageSize <= 0) return OVUSB_BAD_ARGUMENT;
  for (uint32_t i = 0; i < count; ++i)
    if (!buffers[i]) return OVUSB_BAD_ARGUMENT;
  // This transport's own capture ends first: a sequence's thread gives the stream back as it ends.
  _EndCapture();
  // One stream per scanner: while another transport (of this process or another) streams from
  // it, a start here would take its frames and stop its firmware stream.
  if (state_->stream && !state_->stream->Held())
    if (auto kept = TakeKeptStreamClaim(path_)) state_->stream = std::move(kept);
  if (!state_->stream || !state_->stream->Take(kScannerLockTimeoutMs)) return kStreamBusy;
  // The start's "isp" ends what a holder that died left streaming; a firmware that does not take
  // it fails the loop's "iss 0" as well.
  (void)_StopTransfer(true);
  _SettleStrandedReads();
  _TransferState& s = *state_;
  const StreamEntry* entry = _Stream(stream);
  s.width = width;
  s.height = height;
  s.imageSize = imageSize;
  s.buffers = buffers;
  s.bufferCount = count;
  s.ringCount = entry && entry->bufferCount > 0 ? static_cast<uint32_t>(entry->bufferCount) : count;
  s.frameTime = s.geometry.frameTime;
  s.camFeatures = s.geometry.camFeatures;
  {
    std::lock_guard<std::mutex> guard(s.stateMutex);
    s.frameCounter = 0xFFFFFFFF;
    s.framesWritten = 0;
    s.bufferRecords.Reset(std::max(count, s.ringCount));
    s.running = false;
    s.loopResult = 0;
    s.frameSeen = false;
  }
  s.continuous = continuous;
  s.stop = false;
  s.lastCheckResult = 0;
  s.badFrames = 0;
  s.streamStopped = false;
  s.started.Reset();
  s.frameEnd.Reset();
  s.sequenceEnd.Reset();
  try {
    s.captureThread = std::make_unique<boost::thread>([this, stream] { CaptureThread(stream); });
  } catch (const std::exception&) {
    return OVUSB_NO_MEMORY;
  }
  if (s.started.Wait(kStartTimeoutMs) == vlThread::SyncSignal2::kTimeout) return OVUSB_TIMEOUT;
  return 0;
}

int Device_Usb::AcquireEndless(int stream) {
  StreamEntry* entry = _Stream(stream);
  if (!IsOpen() || !entry) return -1;
  if (entry->flags & STREAM_ACQUIRING) return 0;
  int result = _StartCapture(stream, entry->Buffer, static_cast<uint32_t>(std::max(entry->bufferCount, 0)),
                             entry->imageSize, entry->info.Width, entry->info.Height, true);
  if (result != 0)
    _StopTransfer();
  else
    entry->flags |= STREAM_ACQUIRING;
  return result;
}

int Device_Usb::AcquireSquence(int stream, bool wait) {
  StreamEntry* entry = _Stream(stream);
  if (!IsOpen() || !entry) return -1;
  int result = _StartCapture(stream, entry->Buffer, static_cast<uint32_t>(std::max(entry->bufferCount, 0)),
                             entry->imageSize, entry->info.Width, entry->info.Height, false);
  if (result != 0)
    _StopTransfer();
  else if (wait)
    result = WaitForSequenceEnd(stream);
  entry->flags &= ~STREAM_ACQUIRING;
  return result;
}

int Device_Usb::AcquireImage(int stream) {
  StreamEntry* entry = _Stream(stream);
  if (!IsOpen() || !entry) return -1;
  int result = _StartCapture(stream, entry->Buffer, entry->bufferCount > 0 ? 1 : 0, entry->imageSize,
                             entry->info.Width, entry->info.Height, false);
  // A start that failed after taking the stream (its thread never came up) gives it back.
  if (result != 0) {
    _StopTransfer();
    return result;
  }
  return WaitForSequenceEnd(stream);
}

int Device_Usb::WaitFrameEnd() {
  _TransferState& s = *state_;
  {
    std::lock_guard<std::mutex> guard(s.stateMutex);
    if (s.loopResult != 0) return s.loopResult;
  }
  const int timeout = FrameEndTimeoutMs(s.geometry.frameTime);
  uint32_t start = platform::GetTickCount();
  if (s.frameEnd.Wait(timeout) == vlThread::SyncSignal2::kTimeout) {
    UsbDebugPrint(
        "Device_Usb::WaitFrameEnd: *** Timeout waiting for 'Thread_hEventEndFrame' Timeout=%d, Waited %d "
        "Ticks",
        timeout, static_cast<int>(platform::GetTickCount() - start));
    return OVUSB_TIMEOUT;
  }
  if (s.lastCheckResult == OVUSB_FRAME_CHECK) return OVUSB_DATA_LOST;
  std::lock_guard<std::mutex> guard(s.stateMutex);
  if (s.loopResult == 0) return 0;
  s.frameEnd.Reset();
  return s.loopResult;
}

int Device_Usb::WaitforImageEnd(int stream) {
  StreamEntry* entry = _Stream(stream);
  if (!IsOpen() || !state_ || !entry) return -1;
  int result = WaitFrameEnd();
  if (result != 0 && !_OnlyLate(result)) {
    _StopTransfer();
    entry->flags &= ~STREAM_ACQUIRING;
  }
  return result;
}

bool Device_Usb::_OnlyLate(int waitResult) {
  // A wait that ran out while the capture loop still runs found the frame late, not the stream
  // broken: the stream goes on, and the caller decides how many late frames it takes.
  if (waitResult != OVUSB_TIMEOUT || !state_->captureThread) return false;
  std::lock_guard<std::mutex> guard(state_->stateMutex);
  return state_->running && state_->loopResult == 0 && !state_->stop;
}

int Device_Usb::_WaitSequenceEnd() {
  if (!state_) return OVUSB_NOT_OPEN;
  _TransferState& s = *state_;
  // A sequence that ended before the wait still counts: its end signal stays set until taken.
  if (!s.captureThread) return OVUSB_NOT_RUNNING;
  if (s.sequenceEnd.Wait(SequenceEndTimeoutMs(s.bufferCount, s.geometry.frameTime)) ==
      vlThread::SyncSignal2::kTimeout)
    return OVUSB_TIMEOUT;
  if (s.sequenceResult == OVUSB_FRAME_CHECK) return OVUSB_DATA_LOST;
  // A sequence that broke off is no sequence: its loop's error is the wait's.
  std::lock_guard<std::mutex> guard(s.stateMutex);
  return s.loopResult;
}

int Device_Usb::WaitForSequenceEnd(int stream) {
  StreamEntry* entry = _Stream(stream);
  if (!IsOpen() || !state_ || !entry) return -1;
  int result = _WaitSequenceEnd();
  if (result != 0) {
    _StopTransfer();
    entry->flags &= ~STREAM_ACQUIRING;
    return result;
  }
  _JoinCapture();
  return 0;
}

void Device_Usb::_JoinCapture() {
  if (!state_ || !state_->captureThread) return;
  state_->captureThread->join();
  state_->captureThread.reset();
}

void Device_Usb::_EndCapture() {
  if (!state_ || !state_->captureThread) return;
  _TransferState& s = *state_;
  s.stop = true;
  _JoinCapture();
  std::lock_guard<std::mutex> guard(s.stateMutex);
  s.frameCounter = 0xFFFFFFFF;
}

int Device_Usb::_StopTransfer(bool keepStream) {
  if (!state_) return OVUSB_NOT_OPEN;
  _TransferState& s = *state_;
  _EndCapture();
  // Only the stream's holder stops the firmware's streaming: a transport that never started one
  // (a device listing, a second client) leaves another's capture alone. A stream that a crashed
  // process left running is stopped by the next start's own "isp" and "iss".
  int result = 0;
  if (s.stream && s.stream->Held()) {
    static const uint8_t kStop[] = {'i', 's', 'p'};
    uint8_t status = 0;
    uint8_t answer[kAnswerBytes];
    uint32_t length = 0;
    ClearVendorRequestError();
    result = _ExecuteCmdLocked(kStop, sizeof kStop, &status, answer, &length);
    if (result != 0 && scannerLost(LastVendorRequestError())) result = 0;
    // A scanner that did not take the stop may stream on: the stream stays this transport's, and
    // the next stop, Exit or the destructor sends "isp" again.
    if (!keepStream && result == 0) s.stream->Give();
  }
  s.started.Reset();
  return result;
}

int Device_Usb::StopAcqusition(int stream) {
  if (!IsOpen()) return -1;
  int result = _StopTransfer();
  if (StreamEntry* entry = _Stream(stream)) entry->flags &= ~STREAM_ACQUIRING;
  return result;
}

uint32_t Device_Usb::GetActualImage(int stream) {
  StreamEntry* entry = _Stream(stream);
  if (!state_ || !entry || entry->bufferCount <= 0) return 0xFFFFFFFF;
  std::lock_guard<std::mutex> guard(state_->stateMutex);
  if (state_->frameCounter == 0xFFFFFFFF) return 0xFFFFFFFF;
  return state_->frameCounter % static_cast<uint32_t>(entry->bufferCount);
}

uint64_t Device_Usb::FramesWritten(int) {
  if (!state_) return 0;
  std::lock_guard<std::mutex> guard(state_->stateMutex);
  return state_->framesWritten;
}

bool Device_Usb::GetBufferFrame(int, uint32_t buffer, BufferFrame* record) {
  if (!state_ || !record) return false;
  std::lock_guard<std::mutex> guard(state_->stateMutex);
  return state_->bufferRecords.Get(buffer, record);
}

int Device_Usb::GetLastNumber(int stream) {
  uint32_t actual = GetActualImage(stream);
  if (actual == 0xFFFFFFFF) return -1;
  {
    std::lock_guard<std::mutex> guard(state_->stateMutex);
    if (!state_->frameSeen) return -1;
  }
  if (actual > 0) return static_cast<int>(actual) - 1;
  return _Stream(stream)->bufferCount - 1;
}

}  // namespace device_io
