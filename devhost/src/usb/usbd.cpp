// Configuration helpers a USB function driver uses: descriptor parsing and the
// select-configuration request.
#include <cstring>
#include <new>

#include "devhost/usb_km.h"

namespace devhost::km {

namespace {
// A driver lists the interfaces it wants, and the code here finds their descriptors and lays out
// one select-configuration URB with an information block for each. The bus fills in those blocks,
// and the driver reads its pipe handles back through the list. The bus uses the same descriptor
// search on its own copy.
constexpr uint32_t kUsbdTag = MakeTag("USBD");
}

// The block is zeroed, header included, so the caller must still set the function code. Returns
// nullptr when the pool is exhausted.
Urb* AllocateUrb(uint32_t tag) {
  void* block = AllocatePool(sizeof(Urb), tag);
  if (!block) return nullptr;
  std::memset(block, 0, sizeof(Urb));
  return static_cast<Urb*>(block);
}

UsbInterfaceDescriptor* ParseConfigurationDescriptor(UsbConfigurationDescriptor* configuration, void* start,
                                                     int interface_number, int alternate_setting,
                                                     int interface_class, int interface_subclass,
                                                     int interface_protocol) {
  if (!configuration) return nullptr;
  auto* base = reinterpret_cast<uint8_t*>(configuration);
  uint16_t total;
  // The total length sits at bytes 2 and 3; copying avoids an unaligned read.
  std::memcpy(&total, base + 2, 2);
  auto* p = static_cast<uint8_t*>(start);
  if (p < base) p = base;
  uint8_t* end = base + total;
  while (p + 2 <= end) {
    uint8_t len = p[0];
    // A length below 2 would stall the walk, and one past the end would read outside the
    // descriptor.
    if (len < 2 || p + len > end) break;
    if (p[1] == USB_INTERFACE_DESCRIPTOR_TYPE && len >= sizeof(UsbInterfaceDescriptor)) {
      auto* d = reinterpret_cast<UsbInterfaceDescriptor*>(p);
      // A negative argument matches anything.
      if ((interface_number < 0 || d->bInterfaceNumber == interface_number) &&
          (alternate_setting < 0 || d->bAlternateSetting == alternate_setting) &&
          (interface_class < 0 || d->bInterfaceClass == interface_class) &&
          (interface_subclass < 0 || d->bInterfaceSubClass == interface_subclass) &&
          (interface_protocol < 0 || d->bInterfaceProtocol == interface_protocol))
        return d;
    }
    p += len;
  }
  return nullptr;
}

Urb* CreateConfigurationRequest(UsbConfigurationDescriptor* configuration, UsbdInterfaceListEntry* list) {
  if (!configuration || !list) return nullptr;
  size_t bytes = offsetof(UrbSelectConfiguration, interface);
  for (UsbdInterfaceListEntry* e = list; e->interface_descriptor; ++e)
    bytes += InterfaceInformationLength(e->interface_descriptor->bNumEndpoints);
  // Never smaller than a whole Urb, so every union member can be accessed.
  if (bytes < sizeof(Urb)) bytes = sizeof(Urb);
  void* block = AllocatePool(bytes, kUsbdTag);
  if (!block) return nullptr;
  std::memset(block, 0, bytes);
  auto* urb = static_cast<Urb*>(block);
  urb->hdr.function = URB_FUNCTION_SELECT_CONFIGURATION;
  // The length field has 16 bits, so larger sizes are capped at 0xFFFF.
  urb->hdr.length = static_cast<uint16_t>(bytes > 0xFFFF ? 0xFFFF : bytes);
  urb->select_configuration.configuration_descriptor = configuration;
  UsbdInterfaceInformation* info = &urb->select_configuration.interface;
  for (UsbdInterfaceListEntry* e = list; e->interface_descriptor; ++e) {
    const UsbInterfaceDescriptor* d = e->interface_descriptor;
    info->length = static_cast<uint16_t>(InterfaceInformationLength(d->bNumEndpoints));
    info->interface_number = d->bInterfaceNumber;
    info->alternate_setting = d->bAlternateSetting;
    info->number_of_pipes = d->bNumEndpoints;
    for (uint32_t i = 0; i < d->bNumEndpoints; ++i) info->pipes[i].maximum_transfer_size = 0x400000;
    // Preset to 4 MiB for each pipe; the bus leaves this field alone.
    e->interface = info;
    info = NextInterfaceInformation(info);
  }
  return urb;
}

uint32_t GetUsbdiVersion() {
  return 0x600;
}

}  // namespace devhost::km
