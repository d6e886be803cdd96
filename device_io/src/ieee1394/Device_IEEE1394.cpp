/*
 * Runs one scanner through the OV1394 layer's context: commands, geometry, buffers and captures.
 * Init opens the context and builds a one-entry stream table; Config fills that entry with the
 * geometry and allocates its image buffers; the acquire methods lend those buffers to the layer,
 * and the waits and position queries read back what the layer recorded. The stream entry owns the
 * buffers, so a transfer has to be over before they are freed. The entry's flags hold the state
 * between calls: geometry queried, buffers allocated, endless run active. Acquire, wait and stop
 * pass the layer's status codes through, while usage errors are traced and return -1.
 */
#include "device_io/Device_IEEE1394.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "device_io/OV1394.h"
#include "foundation/CInitTTrace.h"

namespace device_io {

namespace {

// The raw answer buffer: the longest answer (63 quadlets) and a terminator.
constexpr size_t kRawAnswerSize = 256;

// The -1 in bufferCount reads as "no buffers": the acquire methods turn it into 0 and
// GetActualImage refuses it. The sizes stay at -1 until Config queries the geometry.
StreamEntry newStreamEntry() {
  StreamEntry e;
  e.pipeIndex = 0;
  e.bufferCount = -1;
  e.flags = 0xFFFF;
  e.imageSize = -1;
  e.info.Width = e.info.Height = e.info.OffsX = e.info.OffsY = -1;
  e.info.CamMode = 0xFF;
  return e;
}

}  // namespace

Device_IEEE1394::Device_IEEE1394(const std::string& path) : Device(path) {
  CInitTTrace::ConfigureChannel(trace1394_, "Device_IEEE1394", "", "", 83);
}

Device_IEEE1394::~Device_IEEE1394() {
  trace1394_.Close();
  // Buffers left allocated would be lost with the stream table.
  for (auto& entry : streams_) _FreeBuffers(entry);
}

// The pointer goes into the vector, so it is valid only until Init or Exit clears the table. Null
// stands for an index out of range, which includes every index before the first Init.
StreamEntry* Device_IEEE1394::_Stream(int stream) {
  if (stream < 0 || static_cast<size_t>(stream) >= streams_.size()) return nullptr;
  return &streams_[stream];
}

int Device_IEEE1394::Init() {
  // A second Init of an open transport keeps its context.
  if (open_ && context_) return 0;
  int status = OV1394_Init(&context_, path_);
  if (status != 0) {
    open_ = false;
    context_ = nullptr;
    trace1394_.Print(TRACE_ERROR, "Device_IEEE1394::Init: OV1394_Init failed, status= %d, returning -1",
                     status);
    return -1;
  }
  // The table is rebuilt with a single entry, so stream 0 is the only valid index after a
  // successful Init.
  for (auto& entry : streams_) _FreeBuffers(entry);
  streams_.clear();
  streams_.push_back(newStreamEntry());
  open_ = true;
  return 0;
}

// Buffers and context are given up only after the layer has closed. If that fails, both stay as
// they were and Exit can be called again.
int Device_IEEE1394::Exit() {
  int status = context_ ? OV1394_Exit(context_) : OV1394_ERR_NO_CONTEXT;
  if (status != 0) {
    trace1394_.Print(TRACE_ERROR, "Device_IEEE1394::Exit: OV1394_Exit failed, status= %d, returning -1",
                     status);
    return -1;
  }
  for (auto& entry : streams_) _FreeBuffers(entry);
  streams_.clear();
  open_ = false;
  context_ = nullptr;
  return 0;
}

int Device_IEEE1394::ExecuteCmd(const uint8_t* command, uint32_t length, uint8_t* status, int32_t format,
                                void* answer, uint32_t answerSize) {
  uint8_t raw[kRawAnswerSize] = {};
  uint32_t rawLength = 0;
  uint8_t statusByte = 0;
  int result = OV1394_ExecCmdResBin(context_, command, length, raw, &rawLength, &statusByte);
  if (result != 0) {
    trace1394_.Print(TRACE_ERROR,
                     "Device_IEEE1394::ExecuteCmd ExecCmdResBin failed, status= %d, returning -1", result);
    return -1;
  }
  // The caller's status byte is written only when the command went through; after a failure it
  // keeps its old value.
  if (status) *status = statusByte;
  // Keeps at least the last byte of the zeroed buffer out of the answer, so an answer of up to 255
  // bytes is still followed by a terminator.
  if (rawLength > kRawAnswerSize - 1) rawLength = kRawAnswerSize - 1;
  return ConvertAnswer(raw, rawLength, format, answer, answerSize);
}

int Device_IEEE1394::ExecuteCmd(const char* command, uint8_t* status, int32_t format, void* answer,
                                uint32_t answerSize) {
  // A null command becomes length 0 instead of reaching strlen.
  uint32_t length = command ? static_cast<uint32_t>(std::strlen(command)) : 0;
  int result =
      ExecuteCmd(reinterpret_cast<const uint8_t*>(command), length, status, format, answer, answerSize);
  // Too long an answer keeps its own code so that the caller can tell it from a failed command;
  // other failures become -1.
  if (result == kAnswerTooLong) return result;
  if (result != 0) {
    trace1394_.Print(TRACE_ERROR, "Device_IEEE1394::ExecuteCmd: ExecuteCmd failed, status= %d, returning -1",
                     result);
    return -1;
  }
  return 0;
}

int Device_IEEE1394::ReadBlock(uint32_t offset, uint8_t* destination, uint32_t length) {
  return OV1394_ReadBlock(context_, offset, destination, static_cast<int32_t>(length));
}

int Device_IEEE1394::GetInterfaceInfo(InterfaceInfo* info) {
  if (!info) {
    trace1394_.Print(TRACE_ERROR, "Device_IEEE1394::GetInterfaceInfo pInfo == NULL, returning -1");
    return -1;
  }
  info->interfaceType = INTERFACE_IEEE1394;
  OV1394_DriverRecord record;
  // A failed lookup is not reported: the version and driver path are left untouched, and the call
  // still returns 0 with the interface type set.
  if (OV1394_GetInterfaceInfo(context_, path_, &record) == 0) {
    std::snprintf(info->versionText, sizeof info->versionText, "%lu.%lu",
                  static_cast<unsigned long>(record.versionHigh),
                  static_cast<unsigned long>(record.versionLow));
    record.driverPath[sizeof record.driverPath - 1] = 0;
    std::snprintf(info->driverPath, sizeof info->driverPath, "%s", record.driverPath);
  }
  return 0;
}

int Device_IEEE1394::Config(int stream, int32_t actions, int32_t bufferCount) {
  StreamEntry* entry = _Stream(stream);
  if (!IsOpen() || !entry) {
    trace1394_.Print(TRACE_ERROR, "Device_IEEE1394::Config Not Initialized, returning -1");
    return -1;
  }
  if (!(actions & (CONFIG_QUERY_GEOMETRY | CONFIG_ALLOCATE_BUFFERS))) {
    trace1394_.Print(TRACE_ERROR, "Device_IEEE1394::Config Incorrect bits set in action, returning -1");
    return -1;
  }
  // Zero is refused for either action. A negative count passes here, so it can accompany a pure
  // geometry query, but it is refused below once buffers are asked for.
  if (bufferCount == 0) {
    trace1394_.Print(TRACE_ERROR, "Device_IEEE1394::Config seqlen == 0, returning -1");
    return -1;
  }
  int result = 0;
  if (actions & CONFIG_QUERY_GEOMETRY) {
    entry->flags &= ~STREAM_GEOMETRY;
    OV1394_Geometry g;
    result = OV1394_GetImageGeometry(context_, &g);
    entry->info.Width = g.Width;
    entry->info.Height = g.Height;
    entry->info.OffsX = g.OffsX;
    entry->info.OffsY = g.OffsY;
    entry->info.CamFeatures = static_cast<int32_t>(g.CamFeatures);
    entry->info.FrameTime = g.FrameTime;
    // The feature word is split by bits: 9 and 8 are the mirrors, 7 is interlace and 16 to 23 are
    // the camera mode. For example, 0x00020200 gives MirrorX 1, MirrorY 0, Interlace 0 and CamMode
    // 2.
    entry->info.MirrorX = (g.CamFeatures >> 9) & 1;
    entry->info.MirrorY = (g.CamFeatures >> 8) & 1;
    entry->info.Interlace = (g.CamFeatures >> 7) & 1;
    entry->info.CamMode = static_cast<uint8_t>(g.CamFeatures >> 16);
    entry->imageSize = g.ImageSize;
    entry->flags |= STREAM_GEOMETRY;
    if (!(actions & CONFIG_ALLOCATE_BUFFERS)) return result;
  }
  // The entry's flags start as all ones, as Init leaves them: they count as a geometry queried.
  if (!(entry->flags & STREAM_GEOMETRY) || bufferCount <= 0) {
    trace1394_.Print(TRACE_ERROR, "Device_IEEE1394::Config Status configure or seqlen <= 0, returning -1");
    return -1;
  }
  // Old buffers go only after the transfer using them has stopped; a failed stop leaves them
  // allocated and ends Config. On a fresh entry the flag is set too, and the release then finds
  // null pointers, which _FreeBuffers accepts.
  if (entry->flags & STREAM_BUFFERS) {
    int r = StopAcqusition(stream);
    if (r != 0) return r;
    r = ReleaseBuffers(stream);
    if (r != 0) return r;
    entry->flags &= ~(STREAM_ACQUIRING | STREAM_BUFFERS);
  }
  const uint32_t count = static_cast<uint32_t>(bufferCount);
  // One zeroed slot more than the count: the null after the last block ends the loop in
  // _FreeBuffers. It also lets a half-filled table be freed when a later allocation fails.
  entry->BufferIntern = new (std::nothrow) uint8_t*[count + 1]();
  if (!entry->BufferIntern) {
    trace1394_.Print(TRACE_ERROR, "Device_IEEE1394::Config BufferIntern == NULL returning -1");
    return -1;
  }
  entry->Buffer = new (std::nothrow) uint8_t*[count + 1]();
  if (!entry->Buffer) {
    trace1394_.Print(TRACE_ERROR, "Device_IEEE1394::Config Buffer == NULL returning -1");
    _FreeBuffers(*entry);
    return -1;
  }
  // The alignment below moves the image up by at least 1 byte and at most a whole granularity G,
  // so G extra bytes always suffice. A block starting at 5G+100 moves by G-100, and one starting
  // exactly at 5G moves by G, both to 6G.
  const size_t bytes =
      static_cast<size_t>(entry->imageSize > 0 ? entry->imageSize : 0) + kAllocationGranularity;
  for (uint32_t i = 0; i < count; ++i) {
    auto* block = new (std::nothrow) uint8_t[bytes]();
    if (!block) {
      trace1394_.Print(TRACE_ERROR, "Device_IEEE1394::Config BufferIntern[%d] == NULL returning -1", i);
      _FreeBuffers(*entry);
      return -1;
    }
    entry->BufferIntern[i] = block;
    // The first address after the block's start that is a multiple of the granularity.
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    entry->Buffer[i] =
        block + ((start + kAllocationGranularity) / kAllocationGranularity * kAllocationGranularity - start);
  }
  entry->bufferCount = bufferCount;
  entry->flags |= STREAM_BUFFERS;
  return result;
}

// BufferIntern holds the addresses that new returned, and only those may be deleted; Buffer holds
// aligned addresses inside the same blocks. Resetting the pointers makes a second call harmless.
void Device_IEEE1394::_FreeBuffers(StreamEntry& entry) {
  if (entry.BufferIntern)
    for (uint8_t** b = entry.BufferIntern; *b; ++b) delete[] * b;
  delete[] entry.Buffer;
  delete[] entry.BufferIntern;
  entry.Buffer = entry.BufferIntern = nullptr;
  entry.bufferCount = 0;
}

int Device_IEEE1394::ReleaseBuffers(int stream) {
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

int Device_IEEE1394::AcquireEndless(int stream) {
  StreamEntry* entry = _Stream(stream);
  if (!IsOpen() || !entry) {
    trace1394_.Print(TRACE_ERROR, "Device_IEEE1394::AcquireEndless Not Initalized, returning -1");
    return -1;
  }
  // An endless run already under way is kept, not restarted.
  if (entry->flags & STREAM_ACQUIRING) return 0;
  // The attach count of 1 means one buffer at a time is queued with the driver; the next is
  // attached after the previous one has finished. A count of 0 or missing buffers are refused by
  // the layer as bad arguments.
  int status = OV1394_AcquireEndless(
      context_, entry->Buffer, static_cast<uint32_t>(entry->bufferCount > 0 ? entry->bufferCount : 0), 1,
      entry->imageSize, static_cast<uint32_t>(entry->info.Width), static_cast<uint32_t>(entry->info.Height));
  if (status != 0) {
    OV1394_StopTransfer(context_);
    return status;
  }
  entry->flags |= STREAM_ACQUIRING;
  return 0;
}

int Device_IEEE1394::AcquireSquence(int stream, bool wait) {
  StreamEntry* entry = _Stream(stream);
  if (!IsOpen() || !entry) {
    trace1394_.Print(TRACE_ERROR, "Device_IEEE1394::AcquireSquence Not Initalized, returning -1");
    return -1;
  }
  // Mode 0 lets the layer replace a damaged frame with the previous image, and it reports data
  // loss only after more than ten bad frames in a row.
  int status = OV1394_AcquireSequence(context_, entry->Buffer,
                                      static_cast<uint32_t>(entry->bufferCount > 0 ? entry->bufferCount : 0),
                                      1, entry->imageSize, static_cast<uint32_t>(entry->info.Width),
                                      static_cast<uint32_t>(entry->info.Height), 0);
  if (status != 0)
    OV1394_StopTransfer(context_);
  else if (wait)
    status = WaitForSequenceEnd(stream);
  // Starting a sequence ends a running endless stream, so the flag is cleared whatever the
  // outcome.
  entry->flags &= ~STREAM_ACQUIRING;
  return status;
}

// Blocks in the caller's thread until the image is in the first buffer or the receive fails.
// Without buffers the null pointer comes back as an argument error.
int Device_IEEE1394::AcquireImage(int stream) {
  StreamEntry* entry = _Stream(stream);
  if (!IsOpen() || !entry) {
    trace1394_.Print(TRACE_ERROR, "Device_IEEE1394::AcquireImage Not Initalized, returning -1");
    return -1;
  }
  return OV1394_AcquireImage(context_, entry->Buffer ? entry->Buffer[0] : nullptr, entry->imageSize,
                             static_cast<uint32_t>(entry->info.Width),
                             static_cast<uint32_t>(entry->info.Height));
}

int Device_IEEE1394::StopAcqusition(int stream) {
  StreamEntry* entry = _Stream(stream);
  if (!IsOpen() || !entry) {
    trace1394_.Print(TRACE_ERROR, "Device_IEEE1394::StopAcqusition Not Initalized, returning -1");
    return -1;
  }
  // Joins the receive thread and frees the bus resources. The status may be the exit code of a run
  // that had already failed, so a nonzero value need not mean that the stop itself failed.
  int status = OV1394_StopTransfer(context_);
  entry->flags &= ~STREAM_ACQUIRING;
  return status;
}

int Device_IEEE1394::WaitforImageEnd(int stream) {
  StreamEntry* entry = _Stream(stream);
  if (!IsOpen() || !entry) {
    trace1394_.Print(TRACE_ERROR, "Device_IEEE1394::WaitforImageEnd Not Initalized, returning -1");
    return -1;
  }
  // Each success takes one frame end, including one that came before the call. A frame reported as
  // lost counts as a failure too and ends the transfer.
  int status = OV1394_WaitFrameEnd(context_);
  if (status != 0) {
    OV1394_StopTransfer(context_);
    entry->flags &= ~STREAM_ACQUIRING;
  }
  return status;
}

int Device_IEEE1394::WaitForSequenceEnd(int stream) {
  StreamEntry* entry = _Stream(stream);
  if (!IsOpen() || !entry) {
    trace1394_.Print(TRACE_ERROR, "Device_IEEE1394::WaitForSequenceEnd Not Initalized, returning -1");
    return -1;
  }
  // On a sequence end the layer stops the transfer itself; the stop below also covers a time-out,
  // where the thread may still be running.
  int status = OV1394_WaitAcqEnd(context_);
  if (status != 0) {
    OV1394_StopTransfer(context_);
    entry->flags &= ~STREAM_ACQUIRING;
  }
  return status;
}

uint32_t Device_IEEE1394::GetActualImage(int stream) {
  StreamEntry* entry = _Stream(stream);
  OV1394_AcquireState state;
  int status = context_ ? OV1394_GetAquireState(context_, &state) : OV1394_ERR_NO_CONTEXT;
  if (status != 0 || !entry || entry->bufferCount <= 0) {
    trace1394_.Print(
        TRACE_ERROR,
        "Device_IEEE1394::GetActualImage OV1394_GetAquireState returned bad result= %d, returning -1",
        status);
    return 0xFFFFFFFF;
  }
  // After a single image the layer's index is 1 whatever the buffer count: with one buffer that
  // wraps to 0, with four it stays 1.
  return static_cast<uint32_t>(state.currentBuffer) % static_cast<uint32_t>(entry->bufferCount);
}

// The last finished buffer is the one before the current: 3 gives 2, and 0 in a ring of four gives
// 3 once a frame has come.
int Device_IEEE1394::GetLastNumber(int stream) {
  uint32_t actual = GetActualImage(stream);
  if (actual == 0xFFFFFFFF) {
    trace1394_.Print(TRACE_ERROR, "Device_IEEE1394::GetLastNumber Bad actualindex == -1, returning -1");
    return -1;
  }
  if (actual > 0) return static_cast<int>(actual) - 1;
  // Buffer 0 next is also the state before the first frame: then none completed yet.
  uint32_t frames = 0;
  if (OV1394_GetFramesReceived(context_, &frames) != 0 || frames == 0) return -1;
  return _Stream(stream)->bufferCount - 1;
}

uint64_t Device_IEEE1394::FramesWritten(int) {
  uint32_t frames = 0;
  return context_ && OV1394_GetFramesReceived(context_, &frames) == 0 ? frames : 0;
}

bool Device_IEEE1394::GetBufferFrame(int, uint32_t buffer, BufferFrame* record) {
  return context_ && record && OV1394_GetBufferFrame(context_, buffer, &record->frame, &record->writing) == 0;
}

int32_t Device_IEEE1394::GetHandle() {
  return static_cast<int32_t>(reinterpret_cast<uintptr_t>(context_) & 0xFFFFFFFFu);
}

char* Device_IEEE1394::GetInfoText(char* text, int stream) {
  // The text needs room for 11 bytes: "0x", eight hex digits and the terminator.
  uint32_t pipe = StreamPipeIndex(stream);
  if (pipe == 0)
    std::strcpy(text, "0");
  else
    std::sprintf(text, "0x%x", pipe);
  return text;
}

}  // namespace device_io
