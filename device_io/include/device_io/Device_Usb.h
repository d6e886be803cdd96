#pragma once
// The transport of one USB scanner, reached through I/O-control requests to its driver.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "device_io/Device.h"
#include "device_io/FrameCount.h"

namespace platform {
class Overlapped;
}

namespace device_io {

// The transport's status codes (the -8xx range).
enum UsbStatus : int {
  OVUSB_ERROR = -800,
  OVUSB_LENGTH = -803,
  OVUSB_NOT_HIGH_SPEED = -804,
  OVUSB_NOT_OPEN = -805,
  OVUSB_NO_MEMORY = -806,
  OVUSB_OPEN_FAILED = -812,
  OVUSB_CLOSE_FAILED = -814,
  OVUSB_BAD_ARGUMENT = -815,
  OVUSB_BAD_GEOMETRY = -817,
  OVUSB_FRAME_CHECK = -818,
  OVUSB_NOT_RUNNING = -821,
  OVUSB_DATA_LOST = -822,
  OVUSB_TIMEOUT = -823,
  OVUSB_STOPPED = -826,
  OVUSB_NO_RESOURCES = -827,
  OVUSB_ABORTED = -828,
  OVUSB_NOT_CONNECTED = -829,
  OVUSB_EOF = -830,
};

// System error of a request -> the transport's status code.
int SystemErrorToOVUSBStatus(uint32_t systemError);

// printf-style text of at most 255 characters to the system debugger output.
void UsbDebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

class Device_Usb : public Device, public FrameCount {
 public:
  explicit Device_Usb(const std::string& path);
  ~Device_Usb() override;

  int Init() override;
  int Exit() override;
  bool IsHighSpeed() override;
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
  int SendBuffer(int stream, const uint8_t* data, uint32_t length, uint32_t* sent) override;
  uint32_t GetActualImage(int stream) override;
  int GetLastNumber(int stream) override;
  uint64_t FramesWritten(int stream) override;
  bool GetBufferFrame(int stream, uint32_t buffer, BufferFrame* record) override;
  int32_t GetHandle() override;
  char* GetInfoText(char* text, int stream) override;
  bool Reserved41() override { return true; }

  // Body of the capture thread, the capture loop and the frame check of this family.
  virtual void CaptureThread(int stream);
  virtual int RequestImageLoop(int stream, uint8_t** buffers, uint32_t count);
  // 0 for a good frame, else -818 (the size is recorded as the previous size).
  virtual int CheckFrame(const uint8_t* image, uint32_t width, uint32_t height);

  // Bounds of the waits, from the stream's frame time in ms.
  static int FrameEndTimeoutMs(int32_t frameTime);
  static int SequenceEndTimeoutMs(uint32_t count, int32_t frameTime);
  // Bad frames in a row beyond which lost data is reported.
  static constexpr int kBadFrameLimit = 10;

  struct _TransferState;
  struct _LoopRun;

 protected:
  // The request sequence of one command; answerLength receives the reported length.
  int _ExecuteCmdLocked(const uint8_t* command, uint32_t length, uint8_t* status, uint8_t* answer,
                        uint32_t* answerLength);
  int _ExecuteCmdRaw(const uint8_t* command, uint32_t length, uint8_t* status, uint8_t* answer,
                     uint32_t* answerLength);
  int _ReadStatus(uint16_t* busy, uint16_t* answerLength, uint16_t* status);
  int _WaitCommandStatus(uint16_t* answerLength, uint16_t* status);
  int _ReadAnswer(uint8_t* answer, uint32_t length, uint32_t* received);
  int _ReadBlock(uint32_t offset, uint8_t* destination, uint32_t length);
  // The text answer of command into a buffer of the exchange's answer size; 0 or the exchange's
  // status code.
  int _QueryText(const char* command, char* answer);
  // Set the high-speed and V250 flags from the scanner's answers; 0 when it answered (whatever
  // it said), else the exchange's status code.
  int _QueryUsbSpeed();
  int _CheckFirmwareV250();
  int _ReadDescriptors();
  // Ends the capture; the stream's holder sends "isp" and, unless keepStream, gives the stream back
  // once the scanner took it or is gone. A failed "isp" keeps the stream and is the result.
  int _StopTransfer(bool keepStream = false);
  // At the close: a stream whose stop failed (the scanner may stream on) stays claimed by the
  // process past this transport.
  void _KeepStreamIfUnstopped(int stopResult);
  // Stops and joins the capture thread, if there is one (no command is sent).
  void _EndCapture();
  int _StartCapture(int stream, uint8_t** buffers, uint32_t count, int32_t imageSize, uint32_t width,
                    uint32_t height, bool continuous);
  int _QueryImageGeometry();
  // Waits for one image read; 0, or a status code (-826 stop, -823 time-out, -803 short, ...).
  int WaitForImage(int timeoutMs, platform::Overlapped* record);
  // The result of a read that has completed.
  int _ImageResult(platform::Overlapped* record);
  int WaitFrameEnd();
  // True when a failed frame-end wait leaves the stream running.
  bool _OnlyLate(int waitResult);
  int _WaitSequenceEnd();
  // Good: 0. Bad: the previous image is copied over the damaged one; -818 once more than limit
  // bad frames came in a row, else 0.
  int _CheckAndRepairFrame(uint8_t* image, uint32_t width, uint32_t height, const uint8_t* previous,
                           int limit);
  uint32_t RequestImage(uint8_t* buffer, platform::Overlapped* record);
  uint32_t ResetPipe(uint32_t pipe);
  uint32_t AbortPipe(uint32_t pipe);
  // Loop pieces both families share: records and the pipe reset; the first n reads; the end of
  // streaming (abort, bounded waits) and the final "isp".
  int _OpenLoop(_LoopRun& run, uint32_t count);
  int _QueueReads(_LoopRun& run, uint8_t** buffers, uint32_t n, const char* failureText);
  void _EndStreaming(_LoopRun& run);
  int _CloseLoop(int result);
  // The outcome of the read of index, waited for (or taken at once when it completed so);
  // kNoRead when no read is out there.
  static constexpr int kNoRead = 1;
  int _TakeRead(_LoopRun& run, uint32_t index);
  // The end of one pass of the loop: the wait index moves on when its read was taken (the frame
  // end announced when asked), the next read is queued. True when the run is over.
  bool _EndOfPass(_LoopRun& run, uint8_t** buffers, uint32_t count, bool taken, bool announce,
                  int64_t lastIndex, uint32_t* waitIndex, uint32_t* queuedIndex, int* result,
                  const char* failureText);
  // Queues the next read of the ring when the run wants one; a failure sets the stop flag and
  // the mapped result.
  void _QueueNextRead(_LoopRun& run, uint8_t** buffers, uint32_t count, uint32_t* queuedIndex, int* result,
                      const char* failureText);
  // Stores a loop result under the state mutex.
  void _StoreLoopResult(int result);
  // Advances an index in the stream's ring.
  uint32_t _NextIndex(uint32_t index) const;
  // Under the state mutex: a frame finished in buffer finished (counted and recorded there), and
  // the frame counter becomes next; then the frame-end signal.
  void _FrameDone(uint32_t finished, uint32_t next, bool announce);
  // A read into the buffer is about to be queued, with its completion record; then it is.
  void _ReadQueued(uint32_t index, const platform::Overlapped* record);
  void _ReadStarted(uint32_t index);
  // The loop's reads are over: buffers whose reads it did not take hold no known frame.
  void _EndRecords();
  void _ShiftedImageCheck();
  void _JoinCapture();
  // Waits for reads stranded by an earlier loop (their buffers are about to go).
  void _SettleStrandedReads();
  StreamEntry* _Stream(int stream);
  // Frees a stream's buffers and tables (waiting for reads still in them); count 0.
  void _FreeBuffers(StreamEntry& entry);
  // One synchronous vendor request; the system error of the call.
  uint32_t _VendorRequest(uint8_t request, uint16_t value, uint16_t index, uint8_t direction,
                          const uint8_t* outData, uint16_t length, uint8_t* inData, size_t* received);

  std::unique_ptr<_TransferState> state_;
  // The hold stamp of the scanner's command lock at which a wait for it ran out, while
  // that hold lasts (else none). Kept across opens, since the device model opens the transport
  // per operation.
  std::atomic<uint64_t> commandLockStalled_;
  // The same for the gate in front of the lock (a client stopped while it waited for its turn).
  std::atomic<uint64_t> commandGateStalled_;
};

}  // namespace device_io
