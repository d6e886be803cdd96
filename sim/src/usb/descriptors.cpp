#include "sim/model_features.h"
#include "sim/usb_scanner.h"

namespace sim {
namespace {

void put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}

std::vector<uint8_t> stringDescriptor(const std::string& text) {
  std::vector<uint8_t> d = {0, 3};
  for (unsigned char c : text) put16(d, c);  // the texts here are ASCII
  d[0] = static_cast<uint8_t>(d.size());
  return d;
}

void endpoint(std::vector<uint8_t>& v, uint8_t address, uint16_t maxPacket) {
  v.insert(v.end(), {7, 5, address, 2 /* bulk */});
  put16(v, maxPacket);
  v.push_back(0);
}

}  // namespace

devhost::usb::UsbDescriptors UsbScanner::Descriptors() const {
  devhost::usb::UsbDescriptors d;
  d.device = {18, 1};
  put16(d.device, 0x0200);                         // USB 2.0
  d.device.insert(d.device.end(), {0, 0, 0, 64});  // class per interface, EP0 max packet 64
  put16(d.device, kVendorId);
  put16(d.device, productId_);
  put16(d.device, kDeviceRelease);
  d.device.insert(d.device.end(), {1, 2, 3, 1});  // strings; one configuration

  auto& c = d.configuration;
  c = {9,
       2,
       0,
       0,
       1 /* interfaces */,
       1 /* value */,
       0,
       static_cast<uint8_t>(0x80 | (remoteWakeup_ ? 0x20 : 0)),
       250 /* 500 mA */};
  // The models with the colour display take its pictures on the fourth endpoint (stream 3); the
  // two inputs before it are listed and never fed here. The second family sends no pictures.
  const bool bitmap = FeaturesOf(model_).bitmapDisplay && productId_ == kProductIdUsb;
  c.insert(c.end(), {9, 4, 0, 0, static_cast<uint8_t>(bitmap ? 4 : 2) /* endpoints */, 0xFF, 0, 0, 0});
  endpoint(c, kImageEndpoint, 512);
  if (bitmap) {
    endpoint(c, kUnusedInEndpoint1, 512);
    endpoint(c, kUnusedInEndpoint2, 512);
  }
  endpoint(c, kBulkOutEndpoint, 512);
  c[2] = static_cast<uint8_t>(c.size());
  c[3] = static_cast<uint8_t>(c.size() >> 8);

  d.strings[{0, 0}] = {4, 3, 0x09, 0x04};  // English (United States)
  d.strings[{1, 0x0409}] = stringDescriptor("Velmora");
  d.strings[{2, 0x0409}] = stringDescriptor(model_.productName);
  d.strings[{3, 0x0409}] = stringDescriptor(serial_);
  return d;
}

}  // namespace sim
