/*
 * Holds a list of devices and answers questions about their properties, install parameters and
 * driver keys. Entries come from GetClassDevices, which collects present devices of an interface
 * class, or from OpenDeviceInfo, which adds one by its instance id. Callers get a DeviceInfoData
 * made of index and id, and the calls that take one look up its entry through Find. Properties and
 * driver values are loaded from the device node on each call, while install parameters stay in the
 * set.
 */
#include <algorithm>

#include "platform/device_interface.h"
#include "setup_internal.h"

namespace platform::setup {

namespace {

// Keeps its own copy of the values, so it stays usable after the node it came from is gone and
// does not show later changes.
class DriverKey : public RegistryKeyHandle {
 public:
  explicit DriverKey(RegistryKey values) : values_(std::move(values)) {}
  uint32_t QueryValue(const std::string& name, uint32_t maxBytes, uint32_t* type,
                      std::string* bytes) const override {
    auto it = values_.find(name);
    if (it == values_.end()) return syserr::kFileNotFound;
    return ValueBytes(it->second, maxBytes, type, bytes);
  }
  // Adds the terminators that the stored text lacks: "ab" as a string becomes 3 bytes, the list
  // "a\0b" becomes 5 and an empty list becomes 1. The type is set even when the value is too
  // large, but bytes is then left alone.
  static uint32_t ValueBytes(const RegistryValue& v, uint32_t maxBytes, uint32_t* type, std::string* bytes) {
    std::string out = v.data;
    if (v.type == kRegSz || v.type == kRegExpandSz) out += '\0';
    if (v.type == kRegMultiSz) out += std::string(v.data.empty() ? 1 : 2, '\0');
    if (type) *type = v.type;
    if (out.size() > maxBytes) return syserr::kMoreData;
    if (bytes) *bytes = std::move(out);
    return syserr::kSuccess;
  }

 private:
  RegistryKey values_;
};

// Gives null for a property that is not supported, which the caller turns into an invalid
// parameter.
const char* propertyName(uint32_t property) {
  switch (property) {
    case kSpdrpDeviceDesc:
      return kPropertyDeviceDesc;
    case kSpdrpHardwareId:
      return kPropertyHardwareId;
    case kSpdrpCompatibleIds:
      return kPropertyCompatibleIds;
    case kSpdrpDriver:
      return kPropertyDriver;
    case kSpdrpMfg:
      return kPropertyMfg;
    default:
      return nullptr;
  }
}

}  // namespace

// Skips empty pieces, so doubled or trailing zeros add nothing: "a\0\0b\0" gives "a" and "b".
std::vector<std::string> SplitMultiText(const std::string& data) {
  std::vector<std::string> out;
  size_t start = 0;
  // With start equal to the size, find returns npos, an empty piece is skipped and start moves
  // past the end, which finishes the loop.
  while (start <= data.size()) {
    size_t end = data.find('\0', start);
    if (end == std::string::npos) end = data.size();
    if (end > start) out.push_back(data.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Hardware ids come before compatible ids, each group in its stored order. A property of another
// type than a string list is ignored.
std::vector<std::string> DeviceIds(const DeviceNode& node) {
  std::vector<std::string> ids;
  for (const char* name : {kPropertyHardwareId, kPropertyCompatibleIds}) {
    auto it = node.properties.find(name);
    if (it == node.properties.end() || it->second.type != kRegMultiSz) continue;
    for (auto& id : SplitMultiText(it->second.data)) ids.push_back(id);
  }
  return ids;
}

DeviceEntry* DeviceInfoSet::Impl::Find(const DeviceInfoData& device) {
  // Index and id must both match, so data from another set is refused unless the same device has
  // the same place here.
  if (device.index >= devices.size() || devices[device.index].instanceId != device.instanceId) return nullptr;
  return &devices[device.index];
}

const DeviceEntry* DeviceInfoSet::Impl::Find(const DeviceInfoData& device) const {
  // The cast is sound because the other overload changes nothing and the result becomes const
  // again.
  return const_cast<Impl*>(this)->Find(device);
}

DeviceInfoSet::DeviceInfoSet() : impl_(std::make_unique<Impl>()) {}
DeviceInfoSet::~DeviceInfoSet() = default;

std::unique_ptr<DeviceInfoSet> DeviceInfoSet::CreateEmpty() {
  return std::unique_ptr<DeviceInfoSet>(new DeviceInfoSet());
}

uint32_t DeviceInfoSet::GetClassDevices(const std::string& interfaceClass, uint32_t flags,
                                        std::unique_ptr<DeviceInfoSet>* set) {
  // Cleared first, so the caller holds no earlier set after an error.
  set->reset();
  // Only present devices of an interface class are known here.
  if ((flags & (kDigcfPresent | kDigcfDeviceInterface)) != (kDigcfPresent | kDigcfDeviceInterface))
    return syserr::kInvalidParameter;
  std::vector<std::string> paths;
  uint32_t rc = EnumerateDeviceInterfaces(interfaceClass, &paths);
  if (rc != syserr::kSuccess) return rc;
  auto s = CreateEmpty();
  for (const std::string& path : paths) {
    auto id = InstanceIdFromInterfacePath(path);
    if (!id) continue;
    // A device may offer several interfaces of the class, and each has its own path; the device is
    // listed once.
    bool known = std::any_of(s->impl_->devices.begin(), s->impl_->devices.end(),
                             [&](const DeviceEntry& e) { return e.instanceId == *id; });
    if (!known) s->impl_->devices.push_back(DeviceEntry{*id, {}, {}, false, std::nullopt});
  }
  *set = std::move(s);
  return syserr::kSuccess;
}

// Returns an existing entry when there is one, which keeps its install parameters and selected
// driver. The system is asked only about a device that is new to the set.
uint32_t DeviceInfoSet::OpenDeviceInfo(const std::string& instanceId, DeviceInfoData* device) {
  for (uint32_t i = 0; i < impl_->devices.size(); ++i) {
    if (impl_->devices[i].instanceId == instanceId) {
      *device = {i, instanceId};
      return syserr::kSuccess;
    }
  }
  if (!LoadDeviceNode(instanceId)) return error::kNoSuchDevinst;
  impl_->devices.push_back(DeviceEntry{instanceId, {}, {}, false, std::nullopt});
  *device = {static_cast<uint32_t>(impl_->devices.size() - 1), instanceId};
  return syserr::kSuccess;
}

// Callers count up from 0 until kNoMoreItems, which an empty set returns at once.
uint32_t DeviceInfoSet::EnumDeviceInfo(uint32_t index, DeviceInfoData* device) const {
  if (index >= impl_->devices.size()) return error::kNoMoreItems;
  *device = {index, impl_->devices[index].instanceId};
  return syserr::kSuccess;
}

uint32_t DeviceInfoSet::GetDeviceInstallParams(const DeviceInfoData& device, InstallParams* params) const {
  const DeviceEntry* e = impl_->Find(device);
  if (!e) return syserr::kInvalidParameter;
  *params = e->params;
  return syserr::kSuccess;
}

uint32_t DeviceInfoSet::SetDeviceInstallParams(const DeviceInfoData& device, const InstallParams& params) {
  DeviceEntry* e = impl_->Find(device);
  if (!e) return syserr::kInvalidParameter;
  // The longest path accepted is 259 bytes; a refused call leaves the earlier parameters in place.
  if (params.driverPath.size() >= 260) return syserr::kInvalidParameter;
  e->params = params;
  return syserr::kSuccess;
}

uint32_t DeviceInfoSet::GetDeviceRegistryProperty(const DeviceInfoData& device, uint32_t property,
                                                  uint32_t maxBytes, uint32_t* type,
                                                  std::string* bytes) const {
  const DeviceEntry* e = impl_->Find(device);
  const char* name = propertyName(property);
  if (!e || !name) return syserr::kInvalidParameter;
  auto node = LoadDeviceNode(e->instanceId);
  if (!node) return error::kNoSuchDevinst;
  auto it = node->properties.find(name);
  if (it == node->properties.end()) return syserr::kInvalidParameter;  // as for a property not set
  uint32_t rc = DriverKey::ValueBytes(it->second, maxBytes, type, bytes);
  // Property reads report a small buffer with a different code than key reads do, so the shared
  // helper's code is translated here.
  return rc == syserr::kMoreData ? syserr::kInsufficientBuffer : rc;
}

uint32_t DeviceInfoSet::OpenDevRegKey(const DeviceInfoData& device, uint32_t scope, uint32_t hwProfile,
                                      uint32_t keyType, uint32_t access,
                                      std::unique_ptr<RegistryKeyHandle>* key) const {
  key->reset();
  const DeviceEntry* e = impl_->Find(device);
  if (!e || scope != kDicsFlagGlobal || hwProfile != 0 || keyType != kDiregDrv)
    return syserr::kInvalidParameter;
  // Any access bit outside kKeyRead is refused, since the returned key can only be read.
  if ((access & ~kKeyRead) != 0) return syserr::kAccessDenied;
  auto node = LoadDeviceNode(e->instanceId);
  if (!node) return error::kNoSuchDevinst;
  if (node->driverKey.empty()) return syserr::kFileNotFound;  // no driver installed: no key
  *key = std::make_unique<DriverKey>(node->driverKey);
  return syserr::kSuccess;
}

}  // namespace platform::setup
