#pragma once
#include <string>

namespace device_io {

// One arrival as the device monitor hands it to the filters; callers copy what they keep.
class DeviceInfo {
 public:
  DeviceInfo(std::string classText, std::string devicePath)
      : m_classText(std::move(classText)), m_devicePath(std::move(devicePath)) {}
  virtual ~DeviceInfo() = default;

  // The interface class GUID as lower-case braced text, and the lower-case device path.
  std::string m_classText;
  std::string m_devicePath;
};

}  // namespace device_io
