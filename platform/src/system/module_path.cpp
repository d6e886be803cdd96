/*
 * Finds the path of the running program through /proc and the paths of loaded libraries by walking
 * the dynamic linker's list.
 */
#include "platform/module_path.h"

#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/library.h"

namespace platform {

std::string GetExecutablePath() {
  std::vector<char> buf(4096);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::string();
    // readlink cuts a long target without an error, so a completely filled buffer may be
    // incomplete and is doubled for another try.
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

// Keeps the slash, so a file name can be appended directly: "/opt/a/b" gives "/opt/a/".
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

namespace {

struct Search {
  std::vector<std::string> names;
  std::string found;
};

int visit(dl_phdr_info* info, size_t, void* data) {
  auto* s = static_cast<Search*>(data);
  // The main program is usually listed with an empty name.
  if (!info->dlpi_name || !*info->dlpi_name) return 0;
  std::string path = info->dlpi_name;
  std::string base = path.substr(path.find_last_of('/') + 1);
  if (std::find(s->names.begin(), s->names.end(), base) != s->names.end()) {
    s->found = path;
    // A nonzero return ends dl_iterate_phdr, so the first match wins.
    return 1;
  }
  return 0;
}

}  // namespace

std::string GetLoadedModulePath(const std::string& fileName) {
  if (fileName.empty()) return std::string();
  Search s;
  for (const std::string& c : LibraryFileCandidates(fileName))
    s.names.push_back(c.substr(c.find_last_of('/') + 1));
  dl_iterate_phdr(visit, &s);
  return s.found;
}

}  // namespace platform
