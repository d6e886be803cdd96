/*
 * Maps a folder kind to a path taken from XDG or ORVA environment variables, with a fallback for
 * when they are unset or not absolute. The path is only put together, not checked or created on
 * disk.
 */
#include "platform/known_folders.h"

#include <cstdlib>

namespace platform {
namespace {

// Makes an unset variable and an empty one look the same to the callers.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// First absolute entry of a colon-separated list (relative entries are invalid in XDG lists).
std::string firstAbsolute(const std::string& list) {
  // "rel:/opt:/usr" gives "/opt": the first item has no leading slash, and the next search starts
  // after its colon.
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(start, end - start);
    if (!item.empty() && item[0] == '/') return item;
    start = end + 1;
  }
  return std::string();
}

// Stops at one character, so the root stays "/".
std::string stripTrailingSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

bool GetKnownFolderPath(KnownFolder folder, std::string* path) {
  std::string result;
  switch (folder) {
    case KnownFolder::UserAppData: {
      std::string xdg = env("XDG_CONFIG_HOME");
      if (!xdg.empty() && xdg[0] == '/') {
        result = xdg;
      } else {
        std::string home = env("HOME");
        // Without an absolute HOME there is no base to build on, and path stays untouched.
        if (home.empty() || home[0] != '/') return false;
        result = stripTrailingSlash(home) + "/.config";
      }
      break;
    }
    case KnownFolder::CommonAppData:
      result = firstAbsolute(env("XDG_CONFIG_DIRS"));
      if (result.empty()) result = "/etc/xdg";
      break;
    case KnownFolder::Windows: {
      std::string configured = env("ORVA_WINDOWS_DIR");
      if (!configured.empty() && configured[0] == '/') {
        result = configured;
      } else {
        std::string data = firstAbsolute(env("XDG_DATA_DIRS"));
        if (data.empty()) data = "/usr/local/share";
        result = stripTrailingSlash(data) + "/orva";
      }
      break;
    }
    default:
      return false;
  }
  if (path) *path = stripTrailingSlash(result);
  return true;
}

}  // namespace platform
