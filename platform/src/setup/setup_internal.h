#pragma once
// What the parts of the setup interface share about one device information set.
#include <optional>
#include <string>
#include <vector>

#include "platform/setup_api.h"
#include "platform/setup_store.h"

namespace platform::setup {

struct DriverEntry {
  DriverInfoData info;
  DriverInfoDetail detail;  // hardware identifier of the model line first
};

struct DeviceEntry {
  std::string instanceId;
  InstallParams params;
  std::vector<DriverEntry> classDrivers;
  bool listBuilt = false;
  std::optional<DriverEntry> selected;
};

struct DeviceInfoSet::Impl {
  std::vector<DeviceEntry> devices;

  // The set's entry of the device, or null when the record is not of this set.
  DeviceEntry* Find(const DeviceInfoData& device);
  const DeviceEntry* Find(const DeviceInfoData& device) const;
};

// The device's identifiers a driver may fit: hardware identifiers, then compatible ones.
std::vector<std::string> DeviceIds(const DeviceNode& node);

// A file name without separators, NUL or a climb ("", ".", "..").
bool IsPlainFileName(const std::string& name);

// Strings of a multi-string value.
std::vector<std::string> SplitMultiText(const std::string& data);

}  // namespace platform::setup
