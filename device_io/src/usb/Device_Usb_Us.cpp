/*
 * Captures images for one scanner family: it queues up to eight reads, takes finished ones back in
 * a loop and judges each frame by two of its bytes. Once a good frame exists, a frame that
 * overflowed or fails the check is overwritten with a copy of it, and capture is restarted. A
 * sliding history of overflows decides when the scanner is told to halve its rate. The loop and
 * its helpers share the object behind state_, whose stop flag ends the loop.
 */
#include "device_io/Device_Usb_Us.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>

#include "TransferState.h"
#include "device_io/OrvusbProtocol.h"

namespace device_io {

// Returns 1 for a good frame and 0 for a bad one, the reverse of the base family's check, where 0
// means good.
int Device_Usb_Us::CheckFrame(const uint8_t* image, uint32_t width, uint32_t height) {
  // Rows narrower than 8 bytes are bad geometry, as for the base family.
  if (!image || width < 8 || height == 0) return 0;
  // Last byte of the row at height / 2: for 640 x 480 that is 640 * 240 + 639 = 154239. With a
  // height of 1 it is the same byte as the first row's.
  size_t middle = static_cast<size_t>(width) * (height / 2) + width - 1;
  return image[width - 1] == 0 && image[middle] == 0 ? 1 : 0;
}

int Device_Usb_Us::_RestartCapture() {
  if (!state_ || !state_->driver || !state_->commands) return OVUSB_NOT_OPEN;
  UsbCommandLock::Hold lock(*state_->commands);
  if (!lock.Held()) return OVUSB_TIMEOUT;
  return SystemErrorToOVUSBStatus(
      _VendorRequest(VENDOR_REQ_CAPTURE_CONTROL, 5, 0, VENDOR_OUT, nullptr, 0, nullptr, nullptr));
}

int Device_Usb_Us::_SwitchTo7_5Fps() {
  char answer[1024] = {};
  int result = ExecuteCmd("v", nullptr, ANSWER_TEXT, answer);
  if (result != 0) return result;
  if (!std::strstr(answer, "QUORL Q4C")) return OVUSB_ERROR;
  std::memset(answer, 0, sizeof answer);
  result = ExecuteCmd("cr 11", nullptr, ANSWER_TEXT, answer);
  if (result != 0) {
    UsbDebugPrint("STUB_US: 7,5 FPS command failed ( 0x%x )\n", result);
    return result;
  }
  // 83 is what the last step below writes, so a scanner already switched is left alone and
  // repeated calls don't halve the rate again.
  if (std::strcmp(answer, "83") == 0) return 0;
  UsbDebugPrint("STUB_US: BAD USB CONDITIONS !! - switching down to 7,5 fps *******\n");
  std::memset(answer, 0, sizeof answer);
  result = ExecuteCmd("fsh", nullptr, ANSWER_TEXT, answer);
  if (result != 0) return result;
  // The answer is read as hexadecimal; text without digits gives 0, which the next check rejects.
  // "1f4" is 500, so "fsh fa" (250) is sent.
  unsigned long rate = std::strtoul(answer, nullptr, 16);
  // Halving a rate under 2 would stop the sensor (0) or leave it as it is: not a rate to write.
  if (rate < 2) return OVUSB_ERROR;
  unsigned long half = rate / 2;
  char command[32];
  std::snprintf(command, sizeof command, "fsh %lx\n", half);
  result = ExecuteCmd(command, nullptr, ANSWER_NONE, nullptr);
  if (result != 0) return result;
  // Written only after the new rate was accepted: if that command fails, the mark stays unset and
  // a later call tries again.
  result = ExecuteCmd("cw 11 83", nullptr, ANSWER_NONE, nullptr);
  if (result != 0) UsbDebugPrint("STUB_US: 7,5 FPS command failed ( 0x%x )\n", result);
  return result;
}

int Device_Usb_Us::RequestImageLoop(int stream, uint8_t** buffers, uint32_t count) {
  (void)stream;
  // One entry per finished frame, 1 for an overflow and 0 otherwise; each push is paired with a
  // pop, so the window keeps its length.
  std::deque<uint8_t> history(kOverflowHistory, 0);
  _TransferState& s = *state_;
  if (!s.driver) return OVUSB_NOT_OPEN;
  s.sequenceResult = 1;
  _LoopRun run(*this);
  int result = _OpenLoop(run, count);
  if (result != 0) {
    UsbDebugPrint("CaptureOverLapped allocation error\n");
    return _CloseLoop(result);
  }
  const size_t size = static_cast<size_t>(s.imageSize);
  std::unique_ptr<uint8_t[]> lastGood(new (std::nothrow) uint8_t[size]);
  if (!lastGood) result = OVUSB_NO_MEMORY;
  const uint32_t n = std::min<uint32_t>(count, 8);
  if (result == 0) result = _QueueReads(run, buffers, n, "STUB_US:RequestImage failed(1) =  0x%x, i = %u\n");
  if (result == 0) result = ExecuteCmd("iss 0xff", nullptr, ANSWER_NONE, nullptr);

  auto restartStreaming = [&] {
    int r = _RestartCapture();
    if (r != 0) {
      UsbDebugPrint("STUB_US: Capture restart failed ( 0x%x )\n", static_cast<unsigned>(r));
      s.stop = true;
    }
  };
  bool restart = false;
  if (result == 0) {
    uint32_t waitIndex = 0, queuedIndex = n - 1;
    // Starts at -1 so that lastIndex + 1 is the number of frames done: with a count of 4 the loop
    // ends at index 3. Continuous mode ignores the count.
    int64_t lastIndex = -1;
    bool haveGood = false;
    while ((s.continuous || lastIndex + 1 != static_cast<int64_t>(count)) && !s.stop) {
      bool announce = false, awaited = false;
      int r = _TakeRead(run, waitIndex);
      if (r != kNoRead) {
        if (r == OVUSB_EOF) {
          const char* line =
              "STUB_US: OOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOO\n";
          UsbDebugPrint("%s", line);
          UsbDebugPrint("%s", line);
          UsbDebugPrint("STUB_US: STATUS_END_OF_FILE, CaptureIndex = %u\n", waitIndex);
          UsbDebugPrint(
              "STUB_US: OOOOOOOOOOOOO    Only happens on a too busy atom system     OOOOOOOOOOOO\n");
          UsbDebugPrint("%s", line);
          restart = true;
          result = OVUSB_EOF;
          break;
        }
        if (r == OVUSB_STOPPED) {
          result = r;
          break;
        }
        if (r == OVUSB_LENGTH) {
          // The lost frame still counts as delivered, but is not announced. Before the first good
          // frame there is nothing to copy, and the buffer stays as it is.
          if (haveGood) std::memcpy(buffers[waitIndex], lastGood.get(), size);
          lastIndex = waitIndex;
          awaited = true;
          UsbDebugPrint("STUB_US: STATUS_BUFFER_OVERFLOW, CaptureIndex = %u\n", waitIndex);
          history.pop_front();
          history.push_back(1);
          // The result is ignored: if the switch fails, capture goes on at the old rate.
          if (std::count(history.begin(), history.end(), 1) >= kOverflowsToSwitch) _SwitchTo7_5Fps();
          restartStreaming();
        } else if (r != 0) {
          result = r;
          s.stop = true;
        } else {
          lastIndex = waitIndex;
          awaited = true;
          if (CheckFrame(buffers[waitIndex], s.width, s.height)) {
            std::memcpy(lastGood.get(), buffers[waitIndex], size);
            haveGood = true;
            announce = true;
          } else {
            if (haveGood) std::memcpy(buffers[waitIndex], lastGood.get(), size);
            restartStreaming();
          }
          history.pop_front();
          history.push_back(0);
        }
      }
      if (_EndOfPass(run, buffers, count, awaited, announce, lastIndex, &waitIndex, &queuedIndex, &result,
                     "STUB_US:RequestImage failed(3) =  0x%x, CaptureIndex = %u\n"))
        break;
    }
    // Skipped after an end-of-file status, which reaches the caller only through the return value.
    if (!restart) _StoreLoopResult(result);
  }
  // Also reached when the allocation or the queueing failed, since the loop was already opened by
  // then.
  _EndStreaming(run);
  return _CloseLoop(result);
}

}  // namespace device_io
