// The IEEE 1394 layer's context, command exchange, register block and geometry.
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "Context.h"
#include "device_io/Device_Usb.h"
#include "foundation/CInitTTrace.h"
#include "foundation/FunctionTrace.h"
#include "foundation/vlThreadSleep.h"

namespace device_io {

namespace {

constexpr int kCommandMutexTimeoutMs = 5000;
// The pause comes between polls, not before the first, so a device that stays busy costs 58 pauses
// of 50 ms, about 2.9 s, plus the reads.
constexpr int kStatusPolls = 59;
constexpr int kStatusPauseMs = 50;
constexpr uint32_t kTooManyOpenFiles = 4;

// Takes the command mutex for the caller's exchange; -700 when not obtained or abandoned.
int lockCommands(OV1394_Context* c) {
  // An abandoned mutex still passes to the waiter, so it has to be released before the failure is
  // reported; otherwise this thread would keep it and block the others.
  platform::WaitResult r = c->commandMutex.Wait(kCommandMutexTimeoutMs);
  if (r == platform::WaitResult::Signalled) return 0;
  if (r == platform::WaitResult::Abandoned) c->commandMutex.Release();
  return OV1394_ERR_MUTEX;
}

// Polls the command status until the device is idle; -1 when still busy after the polls.
int waitIdle(OV1394_Context* c, uint32_t* statusWord) {
  // Three outcomes: 0 when idle, a negative status when a read fails, and 1 when the polls run
  // out. Callers tell the last two apart by sign. On 0, statusWord keeps the word that showed
  // idle, from which the answer length and status are taken.
  for (int i = 0; i < kStatusPolls; ++i) {
    if (i) vlThread::Sleep(kStatusPauseMs);
    uint32_t err = ReadQuad(c->Target(), kOV1394CommandStatus, statusWord, true);
    if (err != 0) return OV1394_MapRequestError(err);
    if ((*statusWord & 0xFF) == 0) return 0;
  }
  return 1;
}

}  // namespace

TraceChannel& OV1394Trace() {
  // Allocated once and not deleted, so the channel stays usable by code that still traces while
  // static objects are being destroyed.
  static TraceChannel* channel = new TraceChannel;
  return *channel;
}

int OV1394_MapRequestError(uint32_t error) {
  if (error == 0) return 0;
  if (error == 8) return OV1394_ERR_REQUEST_MEMORY;
  return OV1394_ERR_REQUEST;
}

int32_t OV1394_ImageSize(int32_t width, int32_t height, int32_t packetSize) {
  // The product is formed in 64 bits so that large sizes do not wrap; a result beyond 32 bits
  // gives -1. Example: 1000 x 1000 with packets of 4096 gives 245 packets, 1003520 bytes. A packet
  // size of zero or less skips the rounding.
  int64_t bytes = int64_t(width) * height;
  if (packetSize > 0) bytes = (bytes + packetSize - 1) / packetSize * packetSize;
  return bytes > INT32_MAX ? -1 : static_cast<int32_t>(bytes);
}

int OV1394_Init(OV1394_Context** context, const std::string& devicePath) {
  static std::once_flag configured;
  std::call_once(configured, [] { CInitTTrace::ConfigureChannel(OV1394Trace(), "OV1394DLL", "", "", 0); });
  FunctionTrace trace(&OV1394Trace(), TRACE_ENTER_EXIT, "OV1394_Init");
  if (!context) return OV1394_ERR_ARGUMENT;
  *context = nullptr;
  // Owned here until the end, so each early return frees the context and the caller's pointer
  // stays null.
  std::unique_ptr<OV1394_Context> c(new (std::nothrow) OV1394_Context);
  if (!c) return OV1394_ERR_NO_MEMORY;
  c->commandMutex = platform::NamedMutex::Create("OV1394MutexCommand", false);
  uint32_t err = OV1394_OpenHandle(devicePath, &c->device);
  if (err != 0) return err == kTooManyOpenFiles ? OV1394_ERR_TOO_MANY_FILES : OV1394_ERR_OPEN;
  uint32_t options = 0;
  if (ReadQuad(c->Target(), kOV1394BusOptions, &options, true) != 0) return OV1394_ERR_OPEN;
  // The 4-bit field is an exponent less one: 8 gives 1 << 9, a payload of 512 bytes. Larger
  // quadlet transfers are split by this value.
  c->maxPayload = 1u << (((options >> 12) & 0xF) + 1);
  *context = c.release();
  return 0;
}

int OV1394_Exit(OV1394_Context* context) {
  if (!context) return OV1394_ERR_NO_CONTEXT;
  if (context->thread) OV1394_StopTransfer(context);
  // A thread that would not stop still holds the context: it is left to the process.
  if (context->thread) return OV1394_ERR_THREAD_STOP;
  // A valid handle means this context still counts as a user of the switched-off idle states; its
  // share is given back before the context goes.
  if (context->idleHandle.IsValid()) OV1394_IdleStates(context, true);
  delete context;
  return 0;
}

int OV1394_ExecCmdResBin(OV1394_Context* context, const uint8_t* text, uint32_t length, uint8_t* answer,
                         uint32_t* answerLength, uint8_t* status) {
  if (!context || !text || length > kOV1394MaxCommandBytes - 1 || !answerLength) return OV1394_ERR_ARGUMENT;
  // The mutex covers the whole exchange, from the first idle check to reading the answer, so no
  // other command can overwrite the answer in between.
  int locked = lockCommands(context);
  if (locked != 0) return locked;
  int result = OV1394_ExecuteCmd(context, text, length, answer, answerLength, status);
  context->commandMutex.Release();
  return result;
}

int OV1394_ExecuteCmd(OV1394_Context* context, const uint8_t* text, uint32_t length, uint8_t* answer,
                      uint32_t* answerLength, uint8_t* status) {
  if (!context || !text || length > kOV1394MaxCommandBytes - 1) return OV1394_ERR_ARGUMENT;
  uint32_t word = 0;
  // The command window is written only once the previous command has finished.
  int idle = waitIdle(context, &word);
  if (idle < 0) return idle;
  if (idle > 0) return OV1394_ERR_BUSY_BEFORE;
  // The text with its terminating zero, padded to whole quadlets.
  const uint32_t quadlets = (length + 1 + 3) / 4;
  // The zero fill supplies both terminator and padding. Six characters need (6 + 1 + 3) / 4 = 2
  // quadlets; the longest text, 495 bytes, needs 124.
  std::vector<uint32_t> padded(quadlets, 0);
  std::memcpy(padded.data(), text, length);
  // Text goes out unswapped to keep its byte order, while the count below is a number and is
  // turned to bus order. The text must come first, since writing the count starts the command.
  uint32_t err = WriteCountOfQuad(context->Target(), kOV1394CommandText, padded.data(), quadlets, false);
  if (err != 0) return OV1394_MapRequestError(err);
  err = WriteQuad(context->Target(), kOV1394CommandStatus, quadlets, true);
  if (err != 0) return OV1394_MapRequestError(err);
  if (!answer && !status) return 0;
  idle = waitIdle(context, &word);
  if (idle < 0) return idle;
  if (idle > 0) return OV1394_ERR_BUSY_AFTER;
  // The low byte of the word is the busy flag, the next the answer length in quadlets, the third
  // the status. For 0x00020500 that is idle, 20 answer bytes and status 2.
  if (status) *status = static_cast<uint8_t>(word >> 16);
  if (!answer) return 0;
  const uint32_t answerQuadlets = (word >> 8) & 0xFF;
  if (answerLength) *answerLength = answerQuadlets * 4;
  // An empty, overlong or unreadable answer thus leaves an empty string, although the length has
  // already been stored.
  answer[0] = 0;
  if (answerQuadlets > kOV1394MaxAnswerQuadlets) return OV1394_ERR_ANSWER_LENGTH;
  if (answerQuadlets == 0) return 0;
  std::vector<uint32_t> read(answerQuadlets, 0);
  err = ReadCountOfQuad(context->Target(), kOV1394Answer, read.data(), answerQuadlets, false);
  if (err == 0) std::memcpy(answer, read.data(), answerQuadlets * 4);
  return OV1394_MapRequestError(err);
}

int OV1394_ReadBlock(OV1394_Context* context, uint32_t offset, uint8_t* destination, int32_t length) {
  if (!context || length < 0) return OV1394_ERR_ARGUMENT;
  // Only the low byte of the offset counts: 0x1F0 reads from 0xF0.
  offset &= 0xFF;
  if (offset + static_cast<uint32_t>(length) > 256) return OV1394_ERR_BLOCK_RANGE;
  if (!destination) return OV1394_ERR_ARGUMENT;
  if (length == 0) return 0;
  uint32_t block[64] = {};
  // The bus reads whole quadlets, so the range is widened to quadlet bounds and read into its own
  // place in the local block. Offset 6 with length 5 reads 2 quadlets from 4, bytes 4 to 11, and
  // copies bytes 6 to 10.
  const uint32_t aligned = offset & ~3u;
  const uint32_t quadlets = (static_cast<uint32_t>(length) + offset % 4 + 3) / 4;
  uint32_t err =
      ReadCountOfQuad(context->Target(), kOV1394Block + aligned, block + aligned / 4, quadlets, false);
  if (err != 0) return err == 8 ? OV1394_ERR_REQUEST_MEMORY : OV1394_ERR_REQUEST;
  std::memcpy(destination, reinterpret_cast<const uint8_t*>(block) + offset, static_cast<size_t>(length));
  return 0;
}

int OV1394_GetImageGeometry(OV1394_Context* context, OV1394_Geometry* geometry) {
  if (!context || !geometry || geometry->size != sizeof(OV1394_Geometry)) return OV1394_ERR_ARGUMENT;
  char command[16];
  int n = std::snprintf(command, sizeof command, "isc %x", 255);
  int locked = lockCommands(context);
  if (locked != 0) return locked;
  uint8_t answer[256] = {};
  uint32_t answerLength = 0;
  uint8_t status = 0;
  int result = OV1394_ExecuteCmd(context, reinterpret_cast<const uint8_t*>(command),
                                 static_cast<uint32_t>(n + 1), answer, &answerLength, &status);
  context->commandMutex.Release();
  if (result != 0) return result;
  // An answer fills at most 252 of the 256 zeroed bytes, so sscanf finds an end.
  answer[sizeof answer - 1] = 0;
  int32_t v[8] = {};
  unsigned features = 0;
  int got = std::sscanf(reinterpret_cast<const char*>(answer), "%d %d %d %d %x %d %d %d", &v[0], &v[1], &v[2],
                        &v[3], &features, &v[5], &v[6], &v[7]);
  // All eight numbers must parse, and width, height and packet size must be positive. The fifth is
  // hexadecimal and goes to features, so v[4] stays unused.
  if (got != 8 || v[0] <= 0 || v[1] <= 0 || v[2] <= 0) return OV1394_ERR_GEOMETRY;
  const int32_t imageSize = OV1394_ImageSize(v[0], v[1], v[2]);
  if (imageSize < 0) return OV1394_ERR_GEOMETRY;
  geometry->Width = v[0];
  geometry->Height = v[1];
  geometry->PacketSize = v[2];
  geometry->BusSpeed = v[3];
  geometry->CamFeatures = features;
  geometry->FrameTime = v[5];
  geometry->OffsX = v[6];
  geometry->OffsY = v[7];
  geometry->ImageSize = imageSize;
  // Both the caller's record and the context's copy change only after every check has passed; a
  // failed query leaves the earlier geometry in place.
  context->geometry = *geometry;
  return 0;
}

}  // namespace device_io
