#pragma once
// The stored side of the setup interface, kept in the runtime folder as the system's registry and
// driver store would keep it:
//   <runtime>/setup/inf/<name>.inf            installed driver packages
//   <runtime>/setup/enum/<escaped id>.node    one device node: its registry properties and its
//                                             driver key, written when a driver is installed for it
// The kernel stand-in installs packages and records nodes; the setup interface (setup_api.h) and
// tests read them.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::setup {

enum RegistryType : uint32_t { kRegSz = 1, kRegExpandSz = 2, kRegBinary = 3, kRegDword = 4, kRegMultiSz = 7 };

// Strings are kept without their terminator; a multi-string keeps its items separated by NUL.
struct RegistryValue {
  uint32_t type = kRegSz;
  std::string data;

  static RegistryValue Text(const std::string& text) { return {kRegSz, text}; }
  static RegistryValue MultiText(const std::vector<std::string>& items);
  static RegistryValue Dword(uint32_t value);
};

struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using RegistryKey = std::map<std::string, RegistryValue, CaseLess>;

// Names of the device properties in a node.
constexpr const char kPropertyDeviceDesc[] = "DeviceDesc";
constexpr const char kPropertyHardwareId[] = "HardwareID";
constexpr const char kPropertyCompatibleIds[] = "CompatibleIDs";
constexpr const char kPropertyMfg[] = "Mfg";
constexpr const char kPropertyDriver[] = "Driver";

struct DeviceNode {
  RegistryKey properties;
  RegistryKey driverKey;  // empty: no driver installed
};

std::string InfDirectory();
// The full path of an installed package by its file name; a name with a path separator or ".."
// never leaves the folder (nullopt).
std::optional<std::string> InfPath(const std::string& infName);

// Installs package text under its file name ("oem0.inf"); false when the name is not a plain
// file name or the file cannot be written.
bool InstallDriverPackage(const std::string& infName, const std::string& text);
// The same, but a package already installed with exactly this text is left as it is.
bool EnsureDriverPackage(const std::string& infName, const std::string& text);

// Device instance identifier of a device-interface path:
//   \\?\usb#vid_7a2e&pid_0103#SN1#{...}  ->  USB\VID_7A2E&PID_0103\SN1
// Enumerator and hardware part in upper case, the instance part as it stands. nullopt when the
// path has not that shape.
std::optional<std::string> InstanceIdFromInterfacePath(const std::string& path);

// The stored node, or nullopt when none was recorded (or the file is malformed: *error says why).
std::optional<DeviceNode> LoadDeviceNode(const std::string& instanceId, std::string* error = nullptr);
// Replaces the node atomically; false when it cannot be written.
bool StoreDeviceNode(const std::string& instanceId, const DeviceNode& node);

// The stored form of a node, and its parser (which meets files others may have edited).
std::string FormatDeviceNode(const DeviceNode& node);
std::optional<DeviceNode> ParseDeviceNode(const std::string& text, std::string* error = nullptr);

}  // namespace platform::setup
