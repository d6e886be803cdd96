/*
 * Loads a library on demand and has ResolveEntryPoints() look up its functions; if that fails, the
 * load is undone and its code returned.
 */
#include "foundation/DynLoadDLL.h"

DynLoadDLL::DynLoadDLL(const char* fileName) : fileName_(fileName ? fileName : "") {}

DynLoadDLL::~DynLoadDLL() = default;

int32_t DynLoadDLL::Load() {
  if (!module_.IsLoaded()) {
    module_ = platform::Library::Load(fileName_);
    if (!module_.IsLoaded()) return kLoadFailed;
  }
  int32_t rc = ResolveEntryPoints();
  if (rc == kLoaded) return kLoaded;
  // Cleared before unloading, since addresses inside the module are useless once it is gone.
  ClearEntryPoints();
  module_.Unload();  // the module stays held when the loader refuses to let go
  return rc;
}

int32_t DynLoadDLL::Unload() {
  if (module_.IsLoaded()) {
    ClearEntryPoints();
    module_.Unload();
  }
  return 0;
}

void* DynLoadDLL::GetProcAddress(const char* name) {
  return module_.GetProcAddress(name);
}
