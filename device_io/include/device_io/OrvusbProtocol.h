#pragma once
// What the USB transport sends to the Orvusb driver: its control codes and the vendor-request
// block, and the scanner's vendor requests and command status.
#include <cstddef>
#include <cstdint>

namespace device_io {

constexpr uint32_t IOCTL_ORVUSB_GET_DEVICE_DESCRIPTOR = 0x222004;
constexpr uint32_t IOCTL_ORVUSB_GET_CONFIG_DESCRIPTOR = 0x222008;
constexpr uint32_t IOCTL_ORVUSB_VENDOR_REQUEST = 0x222014;
constexpr uint32_t IOCTL_ORVUSB_RESET_PIPE = 0x222035;
constexpr uint32_t IOCTL_ORVUSB_ABORT_PIPE = 0x22203D;
constexpr uint32_t IOCTL_ORVUSB_REQUEST_IMAGE = 0x22207A;
constexpr uint32_t IOCTL_ORVUSB_SEND_BUFFER = 0x222081;

enum VendorRequest : uint8_t {
  VENDOR_REQ_COMMAND = 0xA8,
  VENDOR_REQ_ANSWER = 0xA9,
  VENDOR_REQ_READ_BLOCK = 0xAA,
  VENDOR_REQ_CAPTURE_CONTROL = 0xB0,
};

enum VendorDirection : uint8_t { VENDOR_OUT = 0, VENDOR_IN = 1 };

constexpr size_t kVendorRequestBlockSize = 266;
constexpr size_t kVendorDataOffset = 9;
constexpr size_t kMaxCommandLength = 256;
constexpr size_t kCommandStatusSize = 6;
constexpr size_t kRegisterBlockSize = 256;

// ORVUSB_VENDOR_REQUEST as the driver reads it: little-endian fields, data from byte 9.
struct ORVUSB_VENDOR_REQUEST {
  uint8_t bytes[kVendorRequestBlockSize] = {};

  ORVUSB_VENDOR_REQUEST(uint8_t request, uint16_t value, uint16_t index, uint16_t length, uint8_t direction) {
    bytes[0] = request;
    put16(2, value);
    put16(4, index);
    put16(6, length);
    bytes[8] = direction;
  }
  uint8_t* data() { return bytes + kVendorDataOffset; }

 private:
  void put16(size_t at, uint16_t v) {
    bytes[at] = static_cast<uint8_t>(v & 0xFF);
    bytes[at + 1] = static_cast<uint8_t>(v >> 8);
  }
};

// The 6-byte answer of 0xA8 IN: three little-endian 16-bit fields.
struct CommandStatus {
  uint16_t busy = 0;
  uint16_t answerLength = 0;
  uint16_t status = 0;

  static CommandStatus FromBytes(const uint8_t* b) {
    CommandStatus s;
    s.busy = static_cast<uint16_t>(b[0] | b[1] << 8);
    s.answerLength = static_cast<uint16_t>(b[2] | b[3] << 8);
    s.status = static_cast<uint16_t>(b[4] | b[5] << 8);
    return s;
  }
};

}  // namespace device_io
