/*
 * Looks up access words and guard values by Secret. The first Get() fills a process-wide table
 * from built-in defaults overridden by a settings file; Reload() repeats this on request. One lock
 * covers loading and reading, and callers receive copies. The values in use are registered with
 * trace_secrets.
 */
#include "foundation/AccessWords.h"

#include <cstdlib>
#include <fstream>
#include <mutex>

#include "foundation/TraceSecrets.h"

namespace access_words {
namespace {

struct Entry {
  const char* key;
  const char* defaultValue;
};

// Indexed by Secret.
const Entry kEntries[] = {
    {"LEVEL1", "KWAN"},
    {"LEVEL2", "TRIMQ"},
    {"LEVEL3", "BASTION"},
    {"LEVEL4", "mirk"},
    {"EVENT_COUNTER_GUARD", "7390518"},
    {"FRAM_GUARD", "5A5AC3E1"},
    {"ILLUMINATION_STORE_GUARD", "a5c3"},
    {"SHUTTER_STORE_GUARD", "5ac3e17b"},
    {"CAMERA_STORE_GUARD", "c3a55a3c"},
};
constexpr size_t kCount = sizeof(kEntries) / sizeof(kEntries[0]);

struct Table {
  std::mutex lock;
  bool loaded = false;
  std::string values[kCount];
};

Table& table() {
  static Table t;
  return t;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// The caller holds t.lock. Old values are unregistered before being overwritten, because
// afterwards they are no longer known.
void loadLocked(Table& t) {
  for (size_t i = 0; i < kCount; ++i) {
    if (!t.values[i].empty()) trace_secrets::Unregister(t.values[i]);
    t.values[i] = kEntries[i].defaultValue;
  }
  std::ifstream in(SettingsPath());
  std::string line;
  while (std::getline(in, line)) {
    // Splits at the first '=', so "KEY = a=b" gives the value "a=b". Blank values and unknown keys
    // are ignored; the last line for a key wins.
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim(line.substr(0, eq));
    std::string value = trim(line.substr(eq + 1));
    if (value.empty()) continue;
    for (size_t i = 0; i < kCount; ++i)
      if (key == kEntries[i].key) t.values[i] = value;
  }
  for (const auto& value : t.values) trace_secrets::Register(value);
  t.loaded = true;
}

}  // namespace

std::string SettingsPath() {
  // A non-empty ORVA_ACCESS_WORDS is the whole path and outranks the rest; empty variables count
  // as unset.
  if (const char* p = std::getenv("ORVA_ACCESS_WORDS"); p && *p) return p;
  std::string base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
    base = x;
  else if (const char* h = std::getenv("HOME"); h && *h)
    base = std::string(h) + "/.config";
  return base + "/orva/access-words.ini";
}

std::string Get(Secret which) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  if (!t.loaded) loadLocked(t);
  return t.values[static_cast<size_t>(which)];
}

std::string LevelWord(int32_t level) {
  if (level < 1 || level > 4) return "";
  // Levels 1 to 4 are entries 0 to 3.
  return Get(static_cast<Secret>(level - 1));
}

void Reload() {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  loadLocked(t);
}

}  // namespace access_words
