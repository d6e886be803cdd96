#pragma once
// The IEEE 1394 layer: one context per open scanner, the scanner list, the firmware command
// exchange through the scanner's register windows (under the named mutex "OV1394MutexCommand",
// shared by every scanner of every process), the register block, the image geometry and the
// isochronous capture (one image in the caller's thread, a sequence or an endless stream on a
// receive thread). Results are 0 or the layer's status codes.
#include <cstdint>
#include <string>

namespace device_io {

enum OV1394Status : int {
  OV1394_ERR_MUTEX = -700,
  OV1394_ERR_NO_MEMORY = -701,
  OV1394_ERR_EVENT = -702,
  OV1394_ERR_ARGUMENT = -704,
  OV1394_ERR_NO_CONTEXT = -705,
  OV1394_ERR_BUSY_BEFORE = -706,
  OV1394_ERR_BUSY_AFTER = -707,
  OV1394_ERR_ANSWER_LENGTH = -708,
  OV1394_ERR_OPEN = -709,
  OV1394_ERR_REQUEST = -712,
  OV1394_ERR_ENUMERATION = -713,
  OV1394_ERR_THREAD_STOP = -716,
  OV1394_ERR_BLOCK_RANGE = -717,
  OV1394_ERR_REQUEST_MEMORY = -718,
  OV1394_ERR_GEOMETRY = -719,
  OV1394_ERR_GEOMETRY_CHANGED = -720,
  OV1394_ERR_SPEED_QUERY = -721,
  OV1394_ERR_SPEED = -722,
  OV1394_ERR_ALLOCATE = -723,
  OV1394_ERR_RESOURCES = -725,
  OV1394_ERR_RECEIVE = -726,
  OV1394_ERR_WAIT = -727,
  OV1394_ERR_TIMEOUT = -728,
  OV1394_ERR_DATA_LOST = -729,
  OV1394_ERR_TOO_MANY_FILES = -730,
  OV1394_ERR_QUOTA = -731,
};

// Register offsets from 0xF0000000.
constexpr uint32_t kOV1394BusOptions = 0x408;
constexpr uint32_t kOV1394CommandStatus = 0xB00;
constexpr uint32_t kOV1394CommandText = 0xB04;
constexpr uint32_t kOV1394Answer = 0xD00;
constexpr uint32_t kOV1394Block = 0xE00;
constexpr uint32_t kOV1394MaxCommandBytes = 496;  // text and terminator
constexpr uint32_t kOV1394MaxAnswerQuadlets = 63;

// "isc ff" as the layer keeps it.
struct OV1394_Geometry {
  uint32_t size = 40;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t PacketSize = 0;
  int32_t BusSpeed = 0;
  uint32_t CamFeatures = 0;
  int32_t FrameTime = 0;
  int32_t OffsX = 0;
  int32_t OffsY = 0;
  int32_t ImageSize = 0;
};
static_assert(sizeof(OV1394_Geometry) == 40, "geometry record is 40 bytes");

struct OV1394_AcquireState {
  uint32_t size = 16;
  uint32_t running = 0;
  int32_t transferResult = 0;
  int32_t currentBuffer = 0;
};
static_assert(sizeof(OV1394_AcquireState) == 16, "state record is 16 bytes");

// The driver record of OV1394_GetInterfaceInfo.
struct OV1394_DriverRecord {
  uint32_t size = 296;
  uint8_t interfaceClass[16] = {};
  uint32_t versionHigh = 0;
  uint32_t versionLow = 0;
  uint8_t reserved[8] = {};
  char driverPath[260] = {};
};
static_assert(sizeof(OV1394_DriverRecord) == 296, "driver record is 296 bytes");

struct OV1394_Context;

// The scanner list (process-wide, guarded): fills it anew and gives its length.
int OV1394_GetDeviceCount(uint32_t* count);
// The path of an entry of the list; empty past its end.
std::string OV1394_GetDevicePath(uint32_t index);
int OV1394_GetInterfaceInfo(OV1394_Context* context, const std::string& devicePath,
                            OV1394_DriverRecord* record);

int OV1394_Init(OV1394_Context** context, const std::string& devicePath);
int OV1394_Exit(OV1394_Context* context);

// One command: text of length bytes (at most 495), the answer into answer (at most 252 bytes;
// may be null), its length in *answerLength, the status byte in *status (may be null). Without
// answer and status the command is only started.
int OV1394_ExecCmdResBin(OV1394_Context* context, const uint8_t* text, uint32_t length, uint8_t* answer,
                         uint32_t* answerLength, uint8_t* status);
// The same without the command mutex (its holder calls it).
int OV1394_ExecuteCmd(OV1394_Context* context, const uint8_t* text, uint32_t length, uint8_t* answer,
                      uint32_t* answerLength, uint8_t* status);
int OV1394_ReadBlock(OV1394_Context* context, uint32_t offset, uint8_t* destination, int32_t length);
int OV1394_GetImageGeometry(OV1394_Context* context, OV1394_Geometry* geometry);
// A request's system error -> status: 0 -> 0, 8 -> -718, else -712.
int OV1394_MapRequestError(uint32_t error);
// Width x height rounded up to whole packets.
int32_t OV1394_ImageSize(int32_t width, int32_t height, int32_t packetSize);

// Isochronous capture.
int InitIsoTransfer(OV1394_Context* context, uint32_t attachCount, uint32_t* channel);
int OV1394_FreeIsoResources(OV1394_Context* context);
int OV1394_AcquireImage(OV1394_Context* context, uint8_t* buffer, int32_t imageSize, uint32_t width,
                        uint32_t height);
int OV1394_AcquireSequence(OV1394_Context* context, uint8_t** buffers, uint32_t count, uint32_t attachCount,
                           int32_t imageSize, uint32_t width, uint32_t height, uint32_t mode);
int OV1394_AcquireEndless(OV1394_Context* context, uint8_t** buffers, uint32_t count, uint32_t attachCount,
                          int32_t imageSize, uint32_t width, uint32_t height);
int OV1394_StopTransfer(OV1394_Context* context);
int OV1394_WaitFrameEnd(OV1394_Context* context);
int OV1394_WaitAcqEnd(OV1394_Context* context);
int OV1394_GetAquireState(OV1394_Context* context, OV1394_AcquireState* state);
// Frames received since the current (or last) capture started.
int OV1394_GetFramesReceived(OV1394_Context* context, uint32_t* count);
// What a buffer of the current (or last) capture holds: the number of the frame last finished in
// it (counted from 1 as above, 0 for none) and whether the driver holds it for a frame.
int OV1394_GetBufferFrame(OV1394_Context* context, uint32_t buffer, uint64_t* frame, bool* writing);

// Speed code of a bus speed in Mbit/s: 200 -> 2, 400 -> 4, 800 -> 8, else 1.
uint32_t OV1394_SpeedCode(int32_t busSpeed);
// Bounds of the waits in ms.
int OV1394_FrameEndTimeoutMs(int32_t frameTime);
int OV1394_SequenceEndTimeoutMs(uint32_t count, int32_t frameTime);
// How long the single-image receive waits for its buffer.
constexpr int kOV1394SingleImageTimeoutMs = 5000;

}  // namespace device_io
