/*
 * Keeps one scene kind per scanner serial for the whole process, behind one mutex. Setting a
 * serial again replaces its kind; one never set reads as kEmpty.
 */
#include "sim/scenes.h"

#include <map>
#include <mutex>

namespace sim {
namespace {

std::mutex g_lock;
std::map<std::string, scene::Kind>& scenes() {
  static std::map<std::string, scene::Kind> all;
  return all;
}

}  // namespace

void SetScene(const std::string& serial, scene::Kind kind) {
  std::lock_guard<std::mutex> guard(g_lock);
  scenes()[serial] = kind;
}

scene::Kind SceneOf(const std::string& serial) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = scenes().find(serial);
  return it == scenes().end() ? scene::Kind::kEmpty : it->second;
}

}  // namespace sim
