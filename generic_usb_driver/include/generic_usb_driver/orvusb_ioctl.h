#pragma once
// Orvusb's device I/O-control codes and input blocks, as user mode sends them.
#include <cstdint>

namespace orvusb {

constexpr uint32_t IOCTL_ORVUSB_GET_DEVICE_DESCRIPTOR = 0x222004;
constexpr uint32_t IOCTL_ORVUSB_GET_CONFIG_DESCRIPTOR = 0x222008;
constexpr uint32_t IOCTL_ORVUSB_VENDOR_REQUEST = 0x222014;
constexpr uint32_t IOCTL_ORVUSB_NOP = 0x222018;
constexpr uint32_t IOCTL_ORVUSB_RESET_PORT = 0x222031;
constexpr uint32_t IOCTL_ORVUSB_RESET_PIPE = 0x222035;
constexpr uint32_t IOCTL_ORVUSB_ABORT_PIPE = 0x22203D;
constexpr uint32_t IOCTL_ORVUSB_GET_STRING_DESCRIPTOR = 0x222044;
constexpr uint32_t IOCTL_ORVUSB_READ_PIPE = 0x22204E;
constexpr uint32_t IOCTL_ORVUSB_READ_PIPE_IN_DIRECT = 0x222051;
constexpr uint32_t IOCTL_ORVUSB_GET_FRAME_NUMBER = 0x222054;
constexpr uint32_t IOCTL_ORVUSB_CONTROL_REQUEST = 0x222059;
constexpr uint32_t IOCTL_ORVUSB_GET_STATUS_WORD = 0x22205C;
constexpr uint32_t IOCTL_ORVUSB_RAM_DOWNLOAD = 0x22206D;
constexpr uint32_t IOCTL_ORVUSB_REQUEST_IMAGE = 0x22207A;
constexpr uint32_t IOCTL_ORVUSB_SEND_BUFFER = 0x222081;

// Input of IOCTL_ORVUSB_VENDOR_REQUEST (the transport always sends 266 bytes).
#pragma pack(push, 1)
struct ORVUSB_VENDOR_REQUEST {
  uint8_t request;
  uint8_t reserved;
  uint16_t value;
  uint16_t index;
  uint16_t length;
  uint8_t direction;  // 0 host to device, else device to host
  uint8_t data[257];
};
// Input of IOCTL_ORVUSB_CONTROL_REQUEST, exactly 10 bytes.
struct ORVUSB_CONTROL_REQUEST {
  uint8_t direction;
  uint8_t type;       // 1 class, 2 vendor
  uint8_t recipient;  // 0 device, 1 interface, 2 endpoint, 3 other
  uint8_t reserved1;
  uint8_t request;
  uint8_t reserved2;
  uint16_t value;
  uint16_t index;
};
#pragma pack(pop)
static_assert(sizeof(ORVUSB_VENDOR_REQUEST) == 266, "vendor block is 266 bytes");
static_assert(sizeof(ORVUSB_CONTROL_REQUEST) == 10, "control block is 10 bytes");
constexpr uint32_t kVendorHeaderBytes = 9;

// Largest stage of a pipe transfer.
constexpr uint32_t kStageBytes = 0x80000;

constexpr uint8_t VENDOR_REQ_RAM_LOAD = 0xA0;

}  // namespace orvusb
