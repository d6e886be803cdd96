/*
 * Decides which transport object serves a device that the monitor reports. A filter pairs a match
 * rule, one interface class plus a list of path substrings, with functions that make and delete
 * the transport; the three concrete filters just supply those values. The device list asks the
 * filters in the order DefaultDeviceFilters() returns them and lets the first match create the
 * device.
 */
#include "device_io/DeviceFilter.h"

#include "device_io/Device.h"
#include "device_io/Device_IEEE1394.h"
#include "device_io/Device_Usb.h"
#include "device_io/Device_Usb_Us.h"
#include "device_io/ScannerInterfaceClasses.h"

namespace device_io {

DeviceFilter::DeviceFilter(CreateFunction create, DestroyFunction destroy, std::string classText,
                           std::vector<std::string> idSubstrings)
    : m_create(std::move(create)),
      m_destroy(std::move(destroy)),
      m_classText(std::move(classText)),
      m_idSubstrings(std::move(idSubstrings)) {}

DeviceFilter::~DeviceFilter() = default;

// The class must be equal and one id must occur in the path, compared case-sensitively; an empty
// id list matches nothing. With Filter_Usb_Us, a path holding "vid_7a2e&pid_0106" fails the first
// id and matches the second.
bool DeviceFilter::MatchesData(const DeviceInfo& info) const {
  if (info.m_classText != m_classText) return false;
  for (const auto& id : m_idSubstrings)
    if (info.m_devicePath.find(id) != std::string::npos) return true;
  return false;
}

Device* DeviceFilter::Create(const DeviceInfo& info) {
  return m_create ? m_create(info) : nullptr;
}

void DeviceFilter::Destroy(Device* device) {
  if (m_destroy) m_destroy(device);
}

namespace {

void destroyDevice(Device* device) {
  delete device;
}

}  // namespace

Filter_Usb::Filter_Usb()
    : DeviceFilter([](const DeviceInfo& info) -> Device* { return new Device_Usb(info.m_devicePath); },
                   destroyDevice, kUsbDeviceInterfaceClass, {"vid_7a2e&pid_0103"}) {}

Filter_Usb_Us::Filter_Usb_Us()
    : DeviceFilter([](const DeviceInfo& info) -> Device* { return new Device_Usb_Us(info.m_devicePath); },
                   destroyDevice, kUsbDeviceInterfaceClass, {"vid_7a2e&pid_0105", "vid_7a2e&pid_0106"}) {}

Filter_IEEE1394::Filter_IEEE1394()
    : DeviceFilter([](const DeviceInfo& info) -> Device* { return new Device_IEEE1394(info.m_devicePath); },
                   destroyDevice, kIeee1394ScannerInterfaceClass, {"vud&orva"}) {}

std::vector<DeviceFilter*> DefaultDeviceFilters() {
  // Never destroyed: a device list left running until the process ends still asks them while the
  // static objects are torn down.
  static DeviceFilter* const usb = new Filter_Usb;
  static DeviceFilter* const usbUs = new Filter_Usb_Us;
  static DeviceFilter* const ieee1394 = new Filter_IEEE1394;
  // The first match wins, so a filter with broader ids belongs after the narrower ones.
  return {usb, ieee1394, usbUs};
}

}  // namespace device_io
