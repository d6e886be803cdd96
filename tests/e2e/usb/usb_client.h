#pragma once
// A small client of the scanner's device interface for the end-to-end tests: vendor requests
// and firmware commands as the USB transport sends them, and the frame check it makes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/device_interface.h"

namespace usb_e2e {

constexpr uint32_t kGetDeviceDescriptor = 0x222004;
constexpr uint32_t kGetConfigDescriptor = 0x222008;
constexpr uint32_t kVendorRequest = 0x222014;
constexpr uint32_t kResetPipe = 0x222035;
constexpr uint32_t kAbortPipe = 0x22203D;
constexpr uint32_t kRequestImage = 0x22207A;
constexpr uint32_t kSendBuffer = 0x222081;
constexpr uint32_t kStage = 0x80000;
constexpr uint32_t kWidth = 3008, kHeight = 2208;
constexpr uint32_t kFrameBytes = kWidth * kHeight;

struct CommandReply {
  uint32_t error = 0;  // system error of the exchange
  uint8_t statusByte = 0;
  std::string answer;
};

// 266-byte vendor block.
std::vector<uint8_t> VendorBlock(uint8_t request, uint16_t value, uint16_t index, uint16_t length, bool in,
                                 const std::string& data = "");
uint32_t VendorOut(platform::DeviceFile& f, uint8_t request, const std::string& data, uint16_t value = 0);
uint32_t VendorIn(platform::DeviceFile& f, uint8_t request, uint16_t index, uint16_t length,
                  std::vector<uint8_t>* out);
// Status wait (up to 1000 ms), command, status wait, answer: the firmware exchange.
CommandReply Command(platform::DeviceFile& f, const std::string& text);
// The row-mark check of the first USB family: same frame number at start and end, rows counted.
bool FrameMarksGood(const uint8_t* frame, uint32_t width, uint32_t height);
uint32_t PipeIndex(platform::DeviceFile& f, uint32_t code, uint32_t pipe);

}  // namespace usb_e2e
