#pragma once
// The transport of one USB scanner, reached through I/O-control requests to its driver.
#include <cstdint>
#include <memory>
#include <string>

#include "device_io/Device.h"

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

class Device_Usb : public Device {
 public:
  explicit Device_Usb(const std::string& path);
  ~Device_Usb() override;

  int Init() override;
  int Exit() override;
  bool IsHighSpeed() override;
  int Reserved7() override { return 0; }
  int ExecuteCmd(const uint8_t* command, uint32_t length, uint8_t* status, int32_t format,
                 void* answer) override;
  int ExecuteCmd(const char* command, uint8_t* status, int32_t format, void* answer) override;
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
  int32_t GetHandle() override;
  char* GetInfoText(char* text, int stream) override;
  bool Reserved41() override { return true; }

  struct _TransferState;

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
  int _QueryUsbSpeed();
  int _CheckFirmwareV250();
  int _ReadDescriptors();
  int _StopTransfer();
  // One synchronous vendor request; the system error of the call.
  uint32_t _VendorRequest(uint8_t request, uint16_t value, uint16_t index, uint8_t direction,
                          const uint8_t* outData, uint16_t length, uint8_t* inData, size_t* received);

  std::unique_ptr<_TransferState> state_;
};

}  // namespace device_io
