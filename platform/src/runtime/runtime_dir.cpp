/*
 * Chooses and creates the folder where runtime objects live and turns object names into file names
 * within it. The base is ORVA_RUNTIME_DIR, else orva under XDG_RUNTIME_DIR, else a per-user folder
 * in the temporary directory; failure to create a folder is thrown as a runtime_error.
 */
#include "platform/runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace platform {
namespace {

std::string envOr(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::string();
}

void ensureDir(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) throw std::runtime_error("cannot create runtime folder " + path + ": " + ec.message());
}

}  // namespace

std::string RuntimeDir() {
  std::string dir = envOr("ORVA_RUNTIME_DIR");
  if (dir.empty()) {
    std::string xdg = envOr("XDG_RUNTIME_DIR");
    if (!xdg.empty()) {
      dir = xdg + "/orva";
    } else {
      std::error_code ec;
      std::string tmp = std::filesystem::temp_directory_path(ec).string();
      if (ec || tmp.empty()) tmp = "/tmp";
      dir = tmp + "/orva-" + std::to_string(getuid());
    }
  }
  bool existed = std::filesystem::exists(dir);
  ensureDir(dir);
  // Only a folder missing before this call gets mode 0700; an existing one keeps its permissions.
  if (!existed) chmod(dir.c_str(), 0700);
  return dir;
}

std::string RuntimeSubDir(const std::string& area) {
  std::string dir = RuntimeDir() + "/" + area;
  ensureDir(dir);
  return dir;
}

// Bytes outside the plain set become % and two hex digits: "a/b" gives "a%2Fb", and % itself gives
// "%25", so an escape cannot be confused with a literal.
std::string EscapeObjectName(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (unsigned char c : name) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                 c == '_' || c == '-';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  // "." and ".." are plain bytes but name folders; keep them inside the area.
  if (out == "." || out == "..") out = "%2E" + out.substr(1);
  // An empty name would leave a path that ends in a slash and names the folder itself.
  if (out.empty()) out = "%00";
  return out;
}

std::string RuntimeObjectPath(const std::string& area, const std::string& name) {
  return RuntimeSubDir(area) + "/" + EscapeObjectName(name);
}

}  // namespace platform
