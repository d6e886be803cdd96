#pragma once
// Base of every binding to a library that is loaded by file name at run time. The base owns the
// module and fixes the load and unload order; a subclass holds the entry-point pointers,
// resolves them and clears them.
#include <cstdint>
#include <string>

#include "platform/library.h"

class DynLoadDLL {
 public:
  static constexpr int32_t kLoaded = 0;
  static constexpr int32_t kLoadFailed = -902;
  static constexpr int32_t kEntryPointMissing = -903;

  // Nothing is loaded yet.
  explicit DynLoadDLL(const char* fileName);
  // Frees the name only; a subclass destructor calls Unload first.
  virtual ~DynLoadDLL();
  DynLoadDLL(const DynLoadDLL&) = delete;
  DynLoadDLL& operator=(const DynLoadDLL&) = delete;

  // 0 when loaded and bound; -902 when the library does not load; else the resolver's code, with
  // the library unloaded again. On a loaded module it only resolves again.
  int32_t Load();
  // Clears the entry points and unloads; always 0.
  int32_t Unload();
  // An entry point of the loaded module, or null.
  void* GetProcAddress(const char* name);

  bool IsLoaded() const { return module_.IsLoaded(); }

 protected:
  // 0 when every needed entry point was found, else -903.
  virtual int32_t ResolveEntryPoints() = 0;
  // Sets every entry-point pointer to absent.
  virtual int32_t ClearEntryPoints() = 0;

 private:
  platform::Library module_;
  std::string fileName_;
};
