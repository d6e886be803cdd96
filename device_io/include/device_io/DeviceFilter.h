#pragma once
// Decides whether an arrived device interface is a scanner, and builds its transport.
#include <functional>
#include <string>
#include <vector>

#include "device_io/DeviceInfo.h"

namespace device_io {

class Device;

class DeviceFilter {
 public:
  using CreateFunction = std::function<Device*(const DeviceInfo&)>;
  using DestroyFunction = std::function<void(Device*)>;

  DeviceFilter(CreateFunction create, DestroyFunction destroy, std::string classText,
               std::vector<std::string> idSubstrings);
  virtual ~DeviceFilter();

  // Same class text and the path holds one of the id substrings (byte-wise, as reported).
  virtual bool Matches(const DeviceInfo& info) = 0;
  virtual Device* Create(const DeviceInfo& info);
  virtual void Destroy(Device* device);

 protected:
  bool MatchesData(const DeviceInfo& info) const;

  CreateFunction m_create;
  DestroyFunction m_destroy;
  std::string m_classText;
  std::vector<std::string> m_idSubstrings;
};

class Filter_Usb : public DeviceFilter {
 public:
  Filter_Usb();
  bool Matches(const DeviceInfo& info) override { return MatchesData(info); }
};

class Filter_Usb_Us : public DeviceFilter {
 public:
  Filter_Usb_Us();
  bool Matches(const DeviceInfo& info) override { return MatchesData(info); }
};

class Filter_IEEE1394 : public DeviceFilter {
 public:
  Filter_IEEE1394();
  bool Matches(const DeviceInfo& info) override { return MatchesData(info); }
};

// Filter_Usb, Filter_IEEE1394, Filter_Usb_Us; built once and never destroyed.
std::vector<DeviceFilter*> DefaultDeviceFilters();

}  // namespace device_io
