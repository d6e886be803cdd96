/*
 * Loads shared libraries by name, turning a .dll name into .so names and trying configured folders
 * first. Load() walks the candidates and stores the first handle that opens in a Library, which
 * owns it until it is unloaded, moved away or destroyed.
 */
#include "platform/library.h"

#include <dlfcn.h>

#include <cstdlib>
#include <utility>

namespace platform {
namespace {

// Only s is folded to lower case, so the suffix must be passed in lower case.
bool endsWithNoCase(const std::string& s, const std::string& suffix) {
  if (s.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    char a = s[s.size() - suffix.size() + i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != suffix[i]) return false;
  }
  return true;
}

// Empty items are dropped and a slash is added where needed: "/a::/b/" gives "/a/" and "/b/".
std::vector<std::string> searchFolders() {
  std::vector<std::string> out;
  const char* v = std::getenv("ORVA_LIBRARY_PATH");
  std::string list = v ? v : "";
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(start, end - start);
    if (!item.empty()) out.push_back(item.back() == '/' ? item : item + "/");
    start = end + 1;
  }
  return out;
}

}  // namespace

// "Foo.DLL" becomes Foo.so and libFoo.so, in each folder and then bare, which leaves the search to
// dlopen(). A name with a slash is used unchanged, and ".dll" alone gives no candidates.
std::vector<std::string> LibraryFileCandidates(const std::string& fileName) {
  if (fileName.empty()) return {};
  if (fileName.find('/') != std::string::npos) return {fileName};
  std::vector<std::string> bare;
  if (endsWithNoCase(fileName, ".dll")) {
    std::string stem = fileName.substr(0, fileName.size() - 4);
    if (stem.empty()) return {};
    bare = {stem + ".so", "lib" + stem + ".so"};
  } else {
    bare = {fileName};
  }
  std::vector<std::string> out;
  for (const std::string& folder : searchFolders())
    for (const std::string& b : bare) out.push_back(folder + b);
  for (const std::string& b : bare) out.push_back(b);
  return out;
}

Library::~Library() {
  Unload();
}

Library::Library(Library&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Library& Library::operator=(Library&& other) noexcept {
  if (this != &other) {
    Unload();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Library Library::Load(const std::string& fileName, std::string* error) {
  Library lib;
  std::string lastError = "no library file name";
  for (const std::string& candidate : LibraryFileCandidates(fileName)) {
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call.
    void* h = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h) {
      lib.handle_ = h;
      return lib;
    }
    const char* e = dlerror();
    lastError = e ? e : "cannot load " + candidate;
  }
  // Only the last candidate's message survives; on success error is not written.
  if (error) *error = lastError;
  return lib;
}

void* Library::GetProcAddress(const char* name) const {
  if (!handle_ || !name) return nullptr;
  return dlsym(handle_, name);
}

bool Library::Unload() {
  if (!handle_) return false;
  if (dlclose(handle_) != 0) return false;  // still loaded: keep the handle
  handle_ = nullptr;
  return true;
}

}  // namespace platform
