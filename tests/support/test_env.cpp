#include "orva_test/env.h"

#include <unistd.h>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace orva_test {
namespace {

// A fresh folder with the runtime directory and the XDG folders inside it, named in the
// environment.
std::string makeFolder() {
  std::string base = fs::temp_directory_path().string() + "/orva-test-XXXXXX";
  if (!mkdtemp(base.data())) throw std::runtime_error("mkdtemp failed");
  const std::string root = base;
  setenv("ORVA_RUNTIME_DIR", (root + "/run").c_str(), 1);
  setenv("HOME", (root + "/home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/home/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/home/.local/share").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (root + "/etc/xdg").c_str(), 1);
  setenv("XDG_DATA_DIRS", (root + "/usr/share").c_str(), 1);
  for (const char* d : {"/run", "/home/.config", "/home/.local/share", "/etc/xdg", "/usr/share"})
    fs::create_directories(root + d);
  return root;
}

// The folder of each test this process ran, the current one last. Earlier ones stay until the
// process ends: what a test started may still hold a path into its folder.
struct Env {
  std::deque<std::string> roots;
  Env() { roots.push_back(makeFolder()); }
  ~Env() {
    if (std::getenv("ORVA_KEEP_TEST_DIR")) return;
    std::error_code ec;
    for (const auto& root : roots) fs::remove_all(root, ec);
  }
};

Env& env() {
  static Env e;
  return e;
}

std::string fromEnv(const char* var, const std::string& fallback) {
  const char* v = std::getenv(var);
  return v && *v ? v : fallback;
}

}  // namespace

const std::string& TestDir() {
  return env().roots.back();
}

void StartNextTest() {
  env().roots.push_back(makeFolder());
}

std::string SubDir(const std::string& name) {
  std::string p = TestDir() + "/" + name;
  fs::create_directories(p);
  return p;
}

std::string BinPath(const std::string& program) {
  return fromEnv("ORVA_BIN_DIR", ORVA_DEFAULT_BIN_DIR) + "/" + program;
}
std::string LibPath(const std::string& file) {
  return fromEnv("ORVA_LIB_DIR", ORVA_DEFAULT_LIB_DIR) + "/" + file;
}
std::string SourcePath(const std::string& relative) {
  return fromEnv("ORVA_SOURCE_DIR", ORVA_DEFAULT_SOURCE_DIR) + "/" + relative;
}

}  // namespace orva_test
