#pragma once
// What a USB function driver sends to the bus stand-in: URBs through an internal device-control
// request, port reset, the USB descriptor layouts and the configuration helpers.
#include <cstddef>
#include <cstdint>

#include "devhost/km.h"
#include "devhost/usb_function.h"

namespace devhost::km {

using usb::UsbdStatus;

constexpr uint32_t FILE_DEVICE_USB = 0x22;
constexpr uint32_t IOCTL_INTERNAL_USB_SUBMIT_URB =
    ControlCode(FILE_DEVICE_USB, 0, METHOD_NEITHER, FILE_ANY_ACCESS);
constexpr uint32_t IOCTL_INTERNAL_USB_RESET_PORT =
    ControlCode(FILE_DEVICE_USB, 1, METHOD_NEITHER, FILE_ANY_ACCESS);

// Public device-interface class of USB devices.
constexpr Guid GUID_DEVINTERFACE_USB_DEVICE = {
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

// ---- descriptors (wire layout)
#pragma pack(push, 1)
struct UsbDeviceDescriptor {
  uint8_t bLength, bDescriptorType;
  uint16_t bcdUSB;
  uint8_t bDeviceClass, bDeviceSubClass, bDeviceProtocol, bMaxPacketSize0;
  uint16_t idVendor, idProduct, bcdDevice;
  uint8_t iManufacturer, iProduct, iSerialNumber, bNumConfigurations;
};
struct UsbConfigurationDescriptor {
  uint8_t bLength, bDescriptorType;
  uint16_t wTotalLength;
  uint8_t bNumInterfaces, bConfigurationValue, iConfiguration, bmAttributes, MaxPower;
};
struct UsbInterfaceDescriptor {
  uint8_t bLength, bDescriptorType, bInterfaceNumber, bAlternateSetting, bNumEndpoints;
  uint8_t bInterfaceClass, bInterfaceSubClass, bInterfaceProtocol, iInterface;
};
struct UsbEndpointDescriptor {
  uint8_t bLength, bDescriptorType, bEndpointAddress, bmAttributes;
  uint16_t wMaxPacketSize;
  uint8_t bInterval;
};
#pragma pack(pop)
static_assert(sizeof(UsbDeviceDescriptor) == 18 && sizeof(UsbConfigurationDescriptor) == 9 &&
                  sizeof(UsbInterfaceDescriptor) == 9 && sizeof(UsbEndpointDescriptor) == 7,
              "descriptor layouts");

constexpr uint8_t USB_DEVICE_DESCRIPTOR_TYPE = 1;
constexpr uint8_t USB_CONFIGURATION_DESCRIPTOR_TYPE = 2;
constexpr uint8_t USB_STRING_DESCRIPTOR_TYPE = 3;
constexpr uint8_t USB_INTERFACE_DESCRIPTOR_TYPE = 4;
constexpr uint8_t USB_ENDPOINT_DESCRIPTOR_TYPE = 5;
constexpr uint8_t USB_CONFIG_REMOTE_WAKEUP = 0x20;

// ---- URBs
constexpr uint16_t URB_FUNCTION_SELECT_CONFIGURATION = 0x00;
constexpr uint16_t URB_FUNCTION_ABORT_PIPE = 0x02;
constexpr uint16_t URB_FUNCTION_GET_CURRENT_FRAME_NUMBER = 0x07;
constexpr uint16_t URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER = 0x09;
constexpr uint16_t URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE = 0x0B;
constexpr uint16_t URB_FUNCTION_VENDOR_DEVICE = 0x17;
constexpr uint16_t URB_FUNCTION_VENDOR_INTERFACE = 0x18;
constexpr uint16_t URB_FUNCTION_VENDOR_ENDPOINT = 0x19;
constexpr uint16_t URB_FUNCTION_CLASS_DEVICE = 0x1A;
constexpr uint16_t URB_FUNCTION_CLASS_INTERFACE = 0x1B;
constexpr uint16_t URB_FUNCTION_CLASS_ENDPOINT = 0x1C;
constexpr uint16_t URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL = 0x1E;
constexpr uint16_t URB_FUNCTION_CLASS_OTHER = 0x1F;
constexpr uint16_t URB_FUNCTION_VENDOR_OTHER = 0x20;

constexpr uint32_t USBD_TRANSFER_DIRECTION_IN = 0x01;
constexpr uint32_t USBD_SHORT_TRANSFER_OK = 0x02;

enum class PipeType : uint32_t { kControl = 0, kIsochronous = 1, kBulk = 2, kInterrupt = 3 };
using PipeHandle = void*;
using ConfigurationHandle = void*;

struct UrbHeader {
  uint16_t length = 0;
  uint16_t function = 0;
  UsbdStatus status = UsbdStatus::kSuccess;
};

struct UrbPipeRequest {
  UrbHeader hdr;
  PipeHandle pipe;
};

struct UrbFrameNumber {
  UrbHeader hdr;
  uint32_t frame_number;
};

struct UrbControlDescriptorRequest {
  UrbHeader hdr;
  uint32_t transfer_length;  // in: bytes asked for; out: bytes received
  void* transfer_buffer;
  Mdl* transfer_mdl;
  uint8_t index;
  uint8_t descriptor_type;
  uint16_t language_id;
};

struct UrbVendorOrClassRequest {
  UrbHeader hdr;
  uint32_t transfer_flags;
  uint32_t transfer_length;  // in: data stage length; out: bytes moved
  void* transfer_buffer;
  Mdl* transfer_mdl;
  uint8_t request;
  uint16_t value;
  uint16_t index;
};

struct UrbBulkOrInterruptTransfer {
  UrbHeader hdr;
  PipeHandle pipe;
  uint32_t transfer_flags;
  uint32_t transfer_length;
  void* transfer_buffer;
  Mdl* transfer_mdl;
};

struct UsbdPipeInformation {
  uint16_t maximum_packet_size;
  uint8_t endpoint_address;
  uint8_t interval;
  PipeType pipe_type;
  PipeHandle pipe_handle;
  uint32_t maximum_transfer_size;
  uint32_t pipe_flags;
};

// Variable length: length covers the header and number_of_pipes entries of pipes.
struct UsbdInterfaceInformation {
  uint16_t length;
  uint8_t interface_number;
  uint8_t alternate_setting;
  uint8_t interface_class;
  uint8_t interface_subclass;
  uint8_t interface_protocol;
  uint8_t reserved;
  void* interface_handle;
  uint32_t number_of_pipes;
  UsbdPipeInformation pipes[1];
};
constexpr size_t InterfaceInformationLength(uint32_t pipes) {
  return offsetof(UsbdInterfaceInformation, pipes) + (pipes ? pipes : 1) * sizeof(UsbdPipeInformation);
}
inline UsbdInterfaceInformation* NextInterfaceInformation(UsbdInterfaceInformation* info) {
  return reinterpret_cast<UsbdInterfaceInformation*>(reinterpret_cast<uint8_t*>(info) + info->length);
}

struct UrbSelectConfiguration {
  UrbHeader hdr;
  UsbConfigurationDescriptor* configuration_descriptor;  // nullptr: unconfigure
  ConfigurationHandle configuration_handle;
  UsbdInterfaceInformation interface;  // the first of a sequence, one per interface
};

union Urb {
  UrbHeader hdr;
  UrbPipeRequest pipe_request;
  UrbFrameNumber frame_number;
  UrbControlDescriptorRequest descriptor;
  UrbVendorOrClassRequest vendor_class;
  UrbBulkOrInterruptTransfer bulk;
  UrbSelectConfiguration select_configuration;
};

// A zeroed URB (sizeof(Urb) bytes) from pool under tag; nullptr on failure.
Urb* AllocateUrb(uint32_t tag);

// The entry of an interface list for CreateConfigurationRequest.
struct UsbdInterfaceListEntry {
  UsbInterfaceDescriptor* interface_descriptor;
  UsbdInterfaceInformation* interface;  // filled by CreateConfigurationRequest
};

// The interface descriptor of the configuration matching the given values (-1: any), searching
// from start; nullptr when none.
UsbInterfaceDescriptor* ParseConfigurationDescriptor(UsbConfigurationDescriptor* configuration, void* start,
                                                     int interface_number, int alternate_setting,
                                                     int interface_class, int interface_subclass,
                                                     int interface_protocol);
// Builds a select-configuration URB for the interfaces of the list (ended by a null descriptor),
// from pool (free it with FreePool); nullptr when it cannot.
Urb* CreateConfigurationRequest(UsbConfigurationDescriptor* configuration, UsbdInterfaceListEntry* list);
// USBDI version of the bus (0x600).
uint32_t GetUsbdiVersion();

}  // namespace devhost::km
