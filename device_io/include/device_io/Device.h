#pragma once
// The abstract transport of one attached scanner: firmware commands, the 256-byte register block
// and the image streams. Bus transports derive from it; the slot order of the virtual operations
// is part of the contract.
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/TraceChannel.h"

namespace device_io {

// Answer formats of ExecuteCmd.
enum AnswerFormat : int32_t {
  ANSWER_NONE = 0,
  ANSWER_DEC16 = 1,
  ANSWER_DEC32 = 2,
  ANSWER_HEX16 = 3,
  ANSWER_HEX32 = 4,
  ANSWER_TEXT = 5,
  ANSWER_BINARY = 6,
};
constexpr size_t kBinaryAnswerSize = 256;
// ExecuteCmd's result when a text answer and its terminator do not fit the caller's buffer; the
// device model reports it as the bad answer it is (ERR_DEVICE_READ_PARAM, the same number).
constexpr int kAnswerTooLong = -611;
// A stream start while another transport streams from the scanner; the device model reports it
// as the busy scanner it is (ERR_DEVICE_BUSY, the same number).
constexpr int kStreamBusy = -609;

// Bits of StreamEntry::flags.
enum StreamFlags : uint16_t {
  STREAM_ACQUIRING = 2,
  STREAM_GEOMETRY = 4,
  STREAM_BUFFERS = 8,
};

// Config action bits.
enum ConfigAction : int32_t {
  CONFIG_QUERY_GEOMETRY = 4,
  CONFIG_ALLOCATE_BUFFERS = 8,
};

// The image information record (28 bytes) a stream reports and the channel keeps.
struct ImageInfo {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t OffsX = 0;
  int32_t OffsY = 0;
  int32_t CamFeatures = 0;
  int32_t FrameTime = 0;
  uint8_t MirrorX = 0;
  uint8_t MirrorY = 0;
  uint8_t Interlace = 0;
  uint8_t CamMode = 0;
};
static_assert(sizeof(ImageInfo) == 28, "image information record is 28 bytes");

struct StreamEntry {
  uint32_t pipeIndex = 0;
  int32_t bufferCount = -1;          // all ones when unset
  uint16_t flags = 0xFFFF;           // all ones when unset
  uint8_t** Buffer = nullptr;        // null-terminated; absent when not allocated
  uint8_t** BufferIntern = nullptr;  // the allocations behind Buffer
  int32_t imageSize = 0;
  ImageInfo info;
};

enum InterfaceType : int32_t { INTERFACE_IEEE1394 = 1, INTERFACE_USB = 2 };

struct InterfaceInfo {
  int32_t interfaceType = 0;
  char versionText[33] = {};
  char driverPath[260] = {};
};

class Device {
 public:
  explicit Device(const std::string& path);
  virtual ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  virtual int Init() = 0;
  virtual int Exit() = 0;
  virtual bool IsOpen();
  virtual bool IsAvailable();
  virtual bool IsStreamActive(int stream);
  virtual bool IsHighSpeed() = 0;
  virtual int Reserved7() = 0;
  virtual int32_t GetDeviceNumber();
  // answerSize: the bytes the caller's answer buffer holds; a text answer never goes past them.
  virtual int ExecuteCmd(const uint8_t* command, uint32_t length, uint8_t* status, int32_t format,
                         void* answer, uint32_t answerSize) = 0;
  virtual int ExecuteCmd(const char* command, uint8_t* status, int32_t format, void* answer,
                         uint32_t answerSize) = 0;
  virtual int WriteBlock(uint32_t offset, const uint8_t* data, uint32_t length) = 0;
  virtual int ReadBlock(uint32_t offset, uint8_t* destination, uint32_t length) = 0;
  virtual int WriteByte(uint32_t offset, const uint8_t* value);
  virtual int ReadByte(uint32_t offset, uint8_t* value);
  virtual int ReadWord(uint32_t offsetLow, uint32_t offsetHigh, uint16_t* value);
  virtual int WriteString(const char* text);
  virtual int WriteBuffer(const uint8_t* data, uint32_t length);
  virtual int GetInterfaceInfo(InterfaceInfo* info) = 0;
  virtual int Reserved19() = 0;
  virtual int Config(int stream, int32_t actions, int32_t bufferCount) = 0;
  virtual int AcquireEndless(int stream) = 0;
  virtual int AcquireSquence(int stream, bool wait) = 0;
  virtual int AcquireImage(int stream) = 0;
  virtual int Reserved24() = 0;
  virtual int Reserved25(int stream, bool on) = 0;
  virtual int StopAcqusition(int stream) = 0;
  virtual int WaitforImageEnd(int stream) = 0;
  virtual int WaitForSequenceEnd(int stream) = 0;
  virtual int ReleaseBuffers(int stream) = 0;
  virtual ImageInfo* GetImageInfo(ImageInfo* info, int stream);
  virtual int32_t GetBufferCount(int stream);
  virtual int SendBuffer(int stream, const uint8_t* data, uint32_t length, uint32_t* sent) = 0;
  virtual uint8_t* GetBuffer(int stream, uint16_t number);
  virtual uint8_t* GetBuffer0(uint16_t number);
  virtual uint8_t** GetBuffers(int stream);
  virtual uint8_t** GetBuffers0();
  virtual uint32_t GetActualImage(int stream) = 0;
  virtual int GetLastNumber(int stream) = 0;
  virtual int32_t GetHandle() = 0;
  virtual char* GetInfoText(char* text, int stream) = 0;
  virtual bool Reserved41() = 0;

  // Formats whose size is fixed (none, numbers, binary); a text answer needs its buffer's size.
  int ExecuteCmd(const uint8_t* command, uint32_t length, uint8_t* status, int32_t format, void* answer) {
    return ExecuteCmd(command, length, status, format, answer, 0);
  }
  int ExecuteCmd(const char* command, uint8_t* status, int32_t format, void* answer) {
    return ExecuteCmd(command, status, format, answer, 0);
  }
  // An answer array passes its own size.
  template <class Byte, size_t N, class = std::enable_if_t<sizeof(Byte) == 1>>
  int ExecuteCmd(const uint8_t* command, uint32_t length, uint8_t* status, int32_t format,
                 Byte (&answer)[N]) {
    return ExecuteCmd(command, length, status, format, answer, static_cast<uint32_t>(N));
  }
  template <class Byte, size_t N, class = std::enable_if_t<sizeof(Byte) == 1>>
  int ExecuteCmd(const char* command, uint8_t* status, int32_t format, Byte (&answer)[N]) {
    return ExecuteCmd(command, status, format, answer, static_cast<uint32_t>(N));
  }

  const std::string& GetPath() const { return path_; }
  uint32_t StreamPipeIndex(int stream) const;

  // Converts a raw answer into the caller's format: 0, or kAnswerTooLong when a text answer and
  // its terminator do not fit answerSize bytes (the buffer then holds an empty text).
  static int ConvertAnswer(const uint8_t* raw, uint32_t rawLength, int32_t format, void* answer,
                           uint32_t answerSize);

 protected:
  std::string path_;
  bool notAvailable_ = false;
  bool open_ = false;
  int32_t deviceNumber_ = 0;
  std::vector<StreamEntry> streams_;
  TraceChannel trace_;
};

// A busy machine delays a frame end now and then: a frame-end wait that runs out while the
// transport keeps its stream is a late frame, until so many ran out in a row that the scanner
// sends no more.
constexpr int kLateFrameEndLimit = 10;

// Whether the next frame end of stream is still worth waiting for after lateInRow frame-end waits
// in a row ran out.
bool FrameEndOnlyLate(Device& device, int stream, int lateInRow);

}  // namespace device_io
