#pragma once
// The transport of one IEEE 1394 scanner: every operation goes to the IEEE 1394 layer (OV1394.h),
// which owns the device handle, the command mutex and the capture thread.
#include <cstdint>
#include <string>

#include "device_io/Device.h"
#include "device_io/FrameCount.h"
#include "foundation/TraceChannel.h"

namespace device_io {

struct OV1394_Context;

class Device_IEEE1394 : public Device, public FrameCount {
 public:
  explicit Device_IEEE1394(const std::string& path);
  // Neither stops a capture nor closes the context: the device model closes first.
  ~Device_IEEE1394() override;

  int Init() override;
  int Exit() override;
  bool IsHighSpeed() override { return true; }
  int Reserved7() override { return 0; }
  using Device::ExecuteCmd;
  int ExecuteCmd(const uint8_t* command, uint32_t length, uint8_t* status, int32_t format, void* answer,
                 uint32_t answerSize) override;
  int ExecuteCmd(const char* command, uint8_t* status, int32_t format, void* answer,
                 uint32_t answerSize) override;
  int WriteBlock(uint32_t offset, const uint8_t* data, uint32_t length) override { return -1; }
  int ReadBlock(uint32_t offset, uint8_t* destination, uint32_t length) override;
  int GetInterfaceInfo(InterfaceInfo* info) override;
  int Reserved19() override { return -1; }
  int Config(int stream, int32_t actions, int32_t bufferCount) override;
  int AcquireEndless(int stream) override;
  int AcquireSquence(int stream, bool wait) override;
  int AcquireImage(int stream) override;
  int Reserved24() override { return 0; }
  int Reserved25(int stream, bool on) override { return 0; }
  int StopAcqusition(int stream) override;
  int WaitforImageEnd(int stream) override;
  int WaitForSequenceEnd(int stream) override;
  int ReleaseBuffers(int stream) override;
  int SendBuffer(int stream, const uint8_t* data, uint32_t length, uint32_t* sent) override { return -1; }
  uint32_t GetActualImage(int stream) override;
  int GetLastNumber(int stream) override;
  int32_t GetHandle() override;
  char* GetInfoText(char* text, int stream) override;
  bool Reserved41() override { return true; }
  uint64_t FramesWritten(int stream) override;
  bool GetBufferFrame(int stream, uint32_t buffer, BufferFrame* record) override;

  // The granularity the stream buffers are aligned to.
  static constexpr size_t kAllocationGranularity = 0x10000;

 private:
  StreamEntry* _Stream(int stream);
  void _FreeBuffers(StreamEntry& entry);

  OV1394_Context* context_ = nullptr;
  TraceChannel trace1394_;
};

}  // namespace device_io
