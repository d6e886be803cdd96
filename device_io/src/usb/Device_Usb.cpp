/*
 * Opens the USB transport, exchanges commands with the scanner and takes everything down again.
 * Init builds state_ from the driver file, the command lock and the stream claim, asks for speed
 * and firmware, and then fills streams_ from the descriptors. A command passes from ExecuteCmd
 * through _ExecuteCmdLocked, which holds the lock for the whole exchange, to _ExecuteCmdRaw, which
 * waits for an idle firmware, sends, waits again and fetches the answer. Commands, status polls,
 * answers and register reads all reach the driver through _VendorRequest, which notes the error
 * for the calling thread.
 */
#include "device_io/Device_Usb.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "TransferState.h"
#include "device_io/OrvusbProtocol.h"
#include "foundation/vlThreadSleep.h"
#include "platform/clock.h"
#include "platform/known_folders.h"

namespace device_io {
namespace {

// One byte is kept for the terminator, so the longest answer accepted has 1023 bytes.
constexpr size_t kAnswerBufferSize = 1024;
constexpr uint32_t kStatusTimeoutMs = 1000;
constexpr int kStatusPauseMs = 2;

// Kept per thread, so a request of the capture thread does not overwrite the error another thread
// is about to read.
thread_local uint32_t lastRequestError = 0;

// The -1 values mark what is not set yet; the buffer count of -1 makes GetBuffer return null for
// every number.
StreamEntry newStreamEntry(uint32_t pipeIndex) {
  StreamEntry e;
  e.pipeIndex = pipeIndex;
  e.bufferCount = -1;
  e.flags = 0xFFFF;
  e.imageSize = -1;
  e.info.Width = e.info.Height = e.info.OffsX = e.info.OffsY = -1;
  e.info.CamMode = 0xFF;
  return e;
}

}  // namespace

uint32_t LastVendorRequestError() {
  return lastRequestError;
}

// A command refused before it reaches the driver leaves the old value standing, so clear it first
// when the error is to be tied to one call.
void ClearVendorRequestError() {
  lastRequestError = 0;
}

Device_Usb::Device_Usb(const std::string& path)
    : Device(path),
      commandLockStalled_(UsbCommandLock::kNotStalled),
      commandGateStalled_(UsbCommandLock::kNotStalled) {}

Device_Usb::~Device_Usb() {
  // The destructor does not close; a capture still running and the stream buffers go with it.
  // An endless capture never ends by itself: it is stopped, not waited for. A stream still held
  // (a running capture, a stop whose "isp" the scanner did not take) gets its "isp".
  if (!state_) return;
  // The stop comes before the buffers are freed, because queued reads write into them.
  _KeepStreamIfUnstopped(_StopTransfer());
  for (auto& entry : streams_) _FreeBuffers(entry);
}

// Does nothing if the stop succeeded or no claim is held. Otherwise the claim is moved out of
// state_ and so outlives it.
void Device_Usb::_KeepStreamIfUnstopped(int stopResult) {
  if (stopResult == 0 || !state_->driver || !state_->stream || !state_->stream->Held()) return;
  UsbDebugPrint("Device_Usb: %s did not take the stop (%d): its stream stays claimed", path_.c_str(),
                stopResult);
  KeepStreamClaim(path_, std::move(state_->stream), *state_->driver);
}

bool Device_Usb::IsHighSpeed() {
  return state_ && state_->highSpeed;
}

// No system handle but the low 32 bits of the address of state_: 0x00007FF612345678 gives
// 0x12345678. It is 0 while there is no state_, and on a 64-bit system it cannot be turned back
// into the pointer.
int32_t Device_Usb::GetHandle() {
  return static_cast<int32_t>(reinterpret_cast<uintptr_t>(state_.get()) & 0xFFFFFFFFu);
}

// A second call on an open transport changes nothing and returns 0.
int Device_Usb::Init() {
  if (open_) return 0;
  state_.reset(new (std::nothrow) _TransferState);
  if (!state_) return OVUSB_NO_MEMORY;
  uint32_t err =
      platform::DeviceFile::Open(path_, platform::kDeviceRead | platform::kDeviceWrite, &state_->driver);
  // Closes what was opened so far.
  auto fail = [this](int code) {
    // Exit copes with a half-built state_: without a driver it skips the stop. Its own result is
    // dropped so that the caller gets the cause of the failure.
    Exit();
    return code;
  };
  if (err != platform::syserr::kSuccess) {
    UsbDebugPrint("Device_Usb::Init: opening %s failed, error %u", path_.c_str(), err);
    return fail(OVUSB_OPEN_FAILED);
  }
  // The two stall flags belong to this object and not to state_, so their values last through an
  // Exit and a new Init.
  state_->commands.reset(new (std::nothrow)
                             UsbCommandLock(path_, &commandGateStalled_, &commandLockStalled_));
  state_->stream.reset(new (std::nothrow) UsbStreamClaim(path_));
  if (!state_->commands || !state_->stream || !state_->commands->IsValid() || !state_->stream->IsValid()) {
    UsbDebugPrint("Device_Usb::Init: the locks of %s could not be made", path_.c_str());
    return fail(OVUSB_OPEN_FAILED);
  }
  // Both flags hold for as long as the transport is open: an exchange that failed (another client
  // holding the lock, a busy firmware) fails the open instead of fixing a wrong speed or level.
  int result = _QueryUsbSpeed();
  if (result == 0) result = _CheckFirmwareV250();
  if (result != 0) {
    UsbDebugPrint("Device_Usb::Init: the speed or firmware query of %s failed: %d", path_.c_str(), result);
    return fail(result);
  }
  result = _ReadDescriptors();
  open_ = true;
  return result;
}

int Device_Usb::Exit() {
  open_ = false;
  if (!state_) return OVUSB_NOT_OPEN;
  // The stop is tried once more; a scanner that still does not take it may stream on.
  const int stopped = state_->driver ? _StopTransfer() : 0;
  // The capture thread must be gone before the buffers it works on are freed.
  _JoinCapture();
  // Buffers left allocated would be lost with the stream table.
  for (auto& entry : streams_) _FreeBuffers(entry);
  // This needs the driver and the claim, so it has to come before state_ is reset.
  _KeepStreamIfUnstopped(stopped);
  // Closing a handle cannot fail here: the file object cancels and waits for its requests.
  state_.reset();
  streams_.clear();
  open_ = false;
  return stopped;
}

// The answer buffer must have kAnswerBufferSize bytes, as an answer of full length and its
// terminator fill it.
int Device_Usb::_QueryText(const char* command, char* answer) {
  uint8_t status = 0;
  uint32_t length = 0;
  return _ExecuteCmdLocked(reinterpret_cast<const uint8_t*>(command),
                           static_cast<uint32_t>(std::strlen(command)), &status,
                           reinterpret_cast<uint8_t*>(answer), &length);
}

int Device_Usb::_QueryUsbSpeed() {
  // An empty answer writes nothing into the buffer; the zeros keep it a valid string for the
  // comparison.
  char answer[kAnswerBufferSize] = {};
  int result = _QueryText("usb", answer);
  // The comparison includes the terminating zero: a trailing blank is another answer.
  state_->highSpeed = result == 0 && (std::strcmp(answer, "2 HS") == 0 || std::strcmp(answer, "3 SS") == 0);
  return result;
}

// Five characters are compared, the dot included: "V250.1" matches, "V2501" does not. The flag
// removes the pause between status polls and turns on the shifted image check when streaming
// starts.
int Device_Usb::_CheckFirmwareV250() {
  char answer[kAnswerBufferSize] = {};
  int result = _QueryText("v", answer);
  state_->v250 = result == 0 && std::strncmp(answer, "V250.", 5) == 0;
  return result;
}

// Makes one stream entry per endpoint descriptor, numbered from 0 in the order found. The
// configuration is read twice: first its nine-byte head for the total length, then the whole of
// it.
int Device_Usb::_ReadDescriptors() {
  streams_.clear();
  uint8_t device[18] = {};
  size_t bytes = 0;
  if (state_->driver->Control(IOCTL_ORVUSB_GET_DEVICE_DESCRIPTOR, nullptr, 0, device, sizeof device,
                              &bytes) != 0)
    return -1;
  uint8_t head[9] = {};
  if (state_->driver->Control(IOCTL_ORVUSB_GET_CONFIG_DESCRIPTOR, nullptr, 0, head, sizeof head, &bytes) != 0)
    return -1;
  // The total length is little-endian: bytes 0x19 and 0x01 give 0x0119 = 281.
  size_t total = static_cast<size_t>(head[2] | head[3] << 8);
  std::vector<uint8_t> config(total, 0);
  if (state_->driver->Control(IOCTL_ORVUSB_GET_CONFIG_DESCRIPTOR, nullptr, 0, config.data(), config.size(),
                              &bytes) != 0)
    return -1;
  uint32_t endpoint = 0;
  size_t at = 0;
  // Each descriptor starts with its length and its type, and type 5 is an endpoint. Lengths of 9,
  // 9 and 7 put the steps at 0, 9 and 18 and end at 25. A zero length would never advance, and a
  // step past the end would wrap the unsigned difference, so both leave the loop.
  while (total - at > 2) {
    uint8_t length = config[at];
    if (config[at + 1] == 5) streams_.push_back(newStreamEntry(endpoint++));
    if (length == 0) break;
    at += length;
    if (at > total) break;
  }
  return 0;
}

int Device_Usb::ExecuteCmd(const char* command, uint8_t* status, int32_t format, void* answer,
                           uint32_t answerSize) {
  // A null command gets length 0 here and is refused in _ExecuteCmdLocked.
  uint32_t length = command ? static_cast<uint32_t>(std::strlen(command)) : 0;
  return ExecuteCmd(reinterpret_cast<const uint8_t*>(command), length, status, format, answer, answerSize);
}

int Device_Usb::ExecuteCmd(const uint8_t* command, uint32_t length, uint8_t* status, int32_t format,
                           void* answer, uint32_t answerSize) {
  uint8_t raw[kAnswerBufferSize];
  uint32_t rawLength = 0;
  uint8_t statusByte = 0;
  // Every failure of the exchange becomes -1; if a driver request failed, its error is still in
  // LastVendorRequestError on this thread.
  if (_ExecuteCmdLocked(command, length, &statusByte, raw, &rawLength) != 0) return -1;
  if (status) *status = statusByte;
  return ConvertAnswer(raw, rawLength, format, answer, answerSize);
}

int Device_Usb::_ExecuteCmdLocked(const uint8_t* command, uint32_t length, uint8_t* status, uint8_t* answer,
                                  uint32_t* answerLength) {
  if (!command || length > kMaxCommandLength || !answerLength) return OVUSB_BAD_ARGUMENT;
  // open_ is not asked here: Init sends its queries before setting it, and Exit stops the transfer
  // after clearing it.
  if (!state_ || !state_->driver || !state_->commands) return OVUSB_NOT_OPEN;
  // Whole across processes: another client's status poll or answer read never falls in between.
  UsbCommandLock::Hold lock(*state_->commands);
  if (!lock.Held()) return OVUSB_TIMEOUT;
  return _ExecuteCmdRaw(command, length, status, answer, answerLength);
}

// The caller must hold the command lock, since the status and the answer belong to whichever
// command was sent last.
int Device_Usb::_ExecuteCmdRaw(const uint8_t* command, uint32_t length, uint8_t* status, uint8_t* answer,
                               uint32_t* answerLength) {
  *answerLength = 0;
  uint16_t reported = 0, firmwareStatus = 0;
  // The first wait lets an earlier command finish, which may still be running if its caller wanted
  // neither status nor answer.
  int result = _WaitCommandStatus(&reported, &firmwareStatus);
  if (result != 0) return result;
  if (length == 0 || length > kMaxCommandLength) return OVUSB_BAD_ARGUMENT;
  uint32_t err = _VendorRequest(VENDOR_REQ_COMMAND, 0, 0, VENDOR_OUT, command, static_cast<uint16_t>(length),
                                nullptr, nullptr);
  if (err != 0) return SystemErrorToOVUSBStatus(err);
  if (!answer && !status) return 0;
  result = _WaitCommandStatus(&reported, &firmwareStatus);
  if (result != 0) return result;
  // The firmware's status goes to the caller as its low byte, 0x0102 as 0x02, and does not make
  // the call fail.
  if (status) *status = static_cast<uint8_t>(firmwareStatus & 0xFF);
  if (reported == 0) return 0;
  // An announced answer longer than the buffer is refused, never cut or read past it.
  if (reported > kAnswerBufferSize - 1) return OVUSB_LENGTH;
  uint32_t received = 0;
  result = _ReadAnswer(answer, reported, &received);
  if (result != 0) return result;
  *answerLength = received;
  return 0;
}

int Device_Usb::_ReadStatus(uint16_t* busy, uint16_t* answerLength, uint16_t* status) {
  uint8_t bytes[kCommandStatusSize] = {};
  size_t received = 0;
  uint32_t err =
      _VendorRequest(VENDOR_REQ_COMMAND, 0, 0, VENDOR_IN, nullptr, kCommandStatusSize, bytes, &received);
  if (err != 0) return SystemErrorToOVUSBStatus(err);
  CommandStatus s = CommandStatus::FromBytes(bytes);
  *busy = s.busy;
  *answerLength = s.answerLength;
  *status = s.status;
  return 0;
}

// Polls at least once and checks the time only after a busy reply, so an idle reply counts even if
// it comes late. The outputs hold the values of the last successful poll.
int Device_Usb::_WaitCommandStatus(uint16_t* answerLength, uint16_t* status) {
  uint32_t start = platform::GetTickCount();
  for (;;) {
    uint16_t busy = 0;
    int result = _ReadStatus(&busy, answerLength, status);
    if (result != 0) return result;
    if (busy == 0) return 0;
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is
    // 32 ms.
    if (platform::GetTickCount() - start > kStatusTimeoutMs) return OVUSB_TIMEOUT;
    if (!state_->v250) vlThread::Sleep(kStatusPauseMs);
  }
}

// The buffer needs length + 1 bytes for the zero put behind the data. An answer shorter than
// announced is no error; received tells its real size.
int Device_Usb::_ReadAnswer(uint8_t* answer, uint32_t length, uint32_t* received) {
  size_t bytes = 0;
  uint32_t err = _VendorRequest(VENDOR_REQ_ANSWER, 0, 0, VENDOR_IN, nullptr, static_cast<uint16_t>(length),
                                answer, &bytes);
  if (err != 0) return SystemErrorToOVUSBStatus(err);
  if (bytes > length) bytes = length;
  answer[bytes] = 0;
  *received = static_cast<uint32_t>(bytes);
  return 0;
}

int Device_Usb::ReadBlock(uint32_t offset, uint8_t* destination, uint32_t length) {
  return _ReadBlock(offset, destination, length);
}

int Device_Usb::_ReadBlock(uint32_t offset, uint8_t* destination, uint32_t length) {
  // Only the low byte of the offset counts: 0x1F0 reads from 0xF0.
  offset &= 0xFF;
  // Lengths from 0x80000000 up are refused first, as they could wrap the sum: offset 1 and length
  // 0xFFFFFFFF would add up to 0.
  if (!destination || static_cast<int32_t>(length) < 0 || offset + length > kRegisterBlockSize)
    return OVUSB_BAD_ARGUMENT;
  if (!state_ || !state_->driver || !state_->commands) return OVUSB_NOT_OPEN;
  UsbCommandLock::Hold lock(*state_->commands);
  if (!lock.Held()) return OVUSB_TIMEOUT;
  size_t received = 0;
  uint32_t err = _VendorRequest(VENDOR_REQ_READ_BLOCK, 0, static_cast<uint16_t>(offset), VENDOR_IN, nullptr,
                                static_cast<uint16_t>(length), destination, &received);
  return SystemErrorToOVUSBStatus(err);
}

// Outgoing data travels inside the request block, while incoming data goes straight into inData.
// The copy into the block has no bound of its own, so callers limit the length beforehand, as the
// command path does with kMaxCommandLength.
uint32_t Device_Usb::_VendorRequest(uint8_t request, uint16_t value, uint16_t index, uint8_t direction,
                                    const uint8_t* outData, uint16_t length, uint8_t* inData,
                                    size_t* received) {
  ORVUSB_VENDOR_REQUEST block(request, value, index, length, direction);
  if (direction == VENDOR_OUT && outData && length) std::memcpy(block.data(), outData, length);
  size_t bytes = 0;
  uint32_t err = state_->driver->Control(IOCTL_ORVUSB_VENDOR_REQUEST, block.bytes, sizeof block.bytes,
                                         direction == VENDOR_IN ? inData : nullptr,
                                         direction == VENDOR_IN ? length : 0, &bytes);
  if (received) *received = bytes;
  // Success is stored as well, so the value describes the latest request and not the latest
  // failure.
  lastRequestError = err;
  return err;
}

int Device_Usb::GetInterfaceInfo(InterfaceInfo* info) {
  if (!info) return -1;
  info->interfaceType = INTERFACE_USB;
  std::string windows;
  if (!platform::GetKnownFolderPath(platform::KnownFolder::Windows, &windows)) return -1;
  // The path is put together from the Windows folder; whether the driver file exists there is not
  // checked.
  std::string driver = windows.substr(0, 260) + "/system32/drivers/Orvusb.sys";
  std::snprintf(info->driverPath, sizeof info->driverPath, "%s", driver.c_str());
  std::snprintf(info->versionText, sizeof info->versionText, "%d.x.%d.%d", 1, 0, 0);
  return 0;
}

// The text buffer needs at least five bytes, for "0x7f" and its terminator. An unknown stream
// reads "0", just like pipe 0.
char* Device_Usb::GetInfoText(char* text, int stream) {
  uint32_t pipe = StreamPipeIndex(stream) & 0x7F;
  if (pipe == 0)
    std::strcpy(text, "0");
  else
    std::sprintf(text, "0x%x", pipe);
  return text;
}

}  // namespace device_io
