// Device interfaces: names from the host, strings from pool.
#include <cstdio>
#include <cstring>

#include "kernel_internal.h"

namespace devhost::km {

namespace {
constexpr uint32_t kStringTag = MakeTag("Str ");
// Filled by SetInterfaceHooks. Until then both functions are empty, and calling an empty
// std::function throws, hence the tests before each use.
internal::InterfaceHooks& Hooks() {
  static internal::InterfaceHooks* h = new internal::InterfaceHooks;
  return *h;
}
}  // namespace

void FreeUnicodeString(UnicodeString* s) {
  if (!s) return;
  FreePoolAndClear(s->buffer);
  s->length = s->maximum_length = 0;
}

std::string NarrowName(const UnicodeString& s) {
  std::string out;
  // Keeps the low byte of each unit, undoing the widening in RegisterDeviceInterface. The length
  // is in bytes, so it is halved for the loop.
  for (size_t i = 0; i < s.length / 2; ++i) out.push_back(static_cast<char>(s.buffer[i]));
  return out;
}

std::string GuidText(const Guid& g) {
  // The text takes 38 characters with braces and dashes, plus the terminator.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g.data1, g.data2,
                g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6],
                g.data4[7]);
  return buf;
}

NtStatus RegisterDeviceInterface(DeviceObject* physical_device, const Guid& interface_class,
                                 UnicodeString* name) {
  if (!Hooks().make_name || !name) return STATUS_INVALID_DEVICE_REQUEST;
  std::string text = Hooks().make_name(physical_device, interface_class);
  if (text.empty()) return STATUS_INVALID_DEVICE_REQUEST;
  auto* buffer = static_cast<char16_t*>(AllocatePool((text.size() + 1) * 2, kStringTag));
  if (!buffer) return STATUS_INSUFFICIENT_RESOURCES;
  // The cast to unsigned char keeps bytes above 0x7F from being sign-extended.
  for (size_t i = 0; i < text.size(); ++i) buffer[i] = static_cast<unsigned char>(text[i]);
  buffer[text.size()] = 0;
  name->buffer = buffer;
  // The length leaves out the terminator and the maximum includes it: 10 characters give 20 and
  // 22. The caller frees the buffer with FreeUnicodeString.
  name->length = static_cast<uint16_t>(text.size() * 2);
  name->maximum_length = static_cast<uint16_t>(name->length + 2);
  return STATUS_SUCCESS;
}

NtStatus SetDeviceInterfaceState(const UnicodeString* name, bool enable) {
  if (!name || !name->buffer) return STATUS_INVALID_PARAMETER;
  if (!Hooks().set_state) return STATUS_INVALID_DEVICE_REQUEST;
  return Hooks().set_state(NarrowName(*name), enable);
}

namespace internal {
void SetInterfaceHooks(InterfaceHooks hooks) {
  Hooks() = std::move(hooks);
}
}  // namespace internal

}  // namespace devhost::km
