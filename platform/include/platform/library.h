#pragma once
// Run-time library loading.
// A file name with a folder is loaded as given. A bare name is mapped: a ".dll" ending (any
// case) is dropped and "<stem>.so", then "lib<stem>.so" is looked for in each folder of
// ORVA_LIBRARY_PATH (colon-separated), then through the system's search order; a bare name
// ending in ".so" is looked for in the same places as it is.
#include <string>
#include <vector>

namespace platform {

// The file names a bare library name is tried under, in order.
std::vector<std::string> LibraryFileCandidates(const std::string& fileName);

class Library {
 public:
  Library() = default;  // not loaded
  ~Library();
  Library(Library&& other) noexcept;
  Library& operator=(Library&& other) noexcept;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // Not loaded when no candidate loads; error receives the loader's message.
  static Library Load(const std::string& fileName, std::string* error = nullptr);

  bool IsLoaded() const { return handle_ != nullptr; }
  // Address of an exported name; null when absent or not loaded.
  void* GetProcAddress(const char* name) const;
  // Unloads; true when the library was loaded and the loader let go of it (the handle is kept
  // when it did not).
  bool Unload();

 private:
  void* handle_ = nullptr;
};

}  // namespace platform
