/*
 * Binds the Kelvra functions on top of a general library loader. One macro list of names drives
 * both resolving and clearing, so the two cover the same pointers.
 */
#include "api_test_app/DynLoadDLL_Kelvra.h"

#include <QtCore/QString>

namespace {
std::string utf8(const std::u16string& path) {
  return QString::fromUtf16(path.data(), static_cast<int>(path.size())).toUtf8().toStdString();
}
}  // namespace

DynLoadDLL_Kelvra::DynLoadDLL_Kelvra(const std::u16string& path)
    : DynLoadDLL(utf8(path).c_str()), path_(path) {}

DynLoadDLL_Kelvra::~DynLoadDLL_Kelvra() = default;

int32_t DynLoadDLL_Kelvra::ResolveEntryPoints() {
  bool all = true;
// A missing function does not stop the pass: the remaining pointers are still set, and the result
// reports the gap.
#define KELVRA_RESOLVE(name)                                \
  name = reinterpret_cast<name##_t>(GetProcAddress(#name)); \
  all = all && name != nullptr;
  KELVRA_ENTRY_POINTS(KELVRA_RESOLVE)
#undef KELVRA_RESOLVE
  return all ? kLoaded : kEntryPointMissing;
}

int32_t DynLoadDLL_Kelvra::ClearEntryPoints() {
#define KELVRA_CLEAR(name) name = nullptr;
  KELVRA_ENTRY_POINTS(KELVRA_CLEAR)
#undef KELVRA_CLEAR
  return 0;
}
