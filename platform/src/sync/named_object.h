#pragma once
// What the named mutex and semaphore share: the object file of a name and the rule that an
// object exists while some open (a handle, in any process) holds a shared lock on its presence
// byte. Byte 0 of every object file guards creation and other whole-object steps.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "sync/lock_file.h"

namespace platform {
namespace sync {

constexpr off_t kGuardByte = 0;
constexpr off_t kPresenceByte = 1;

// <runtime>/<area>/<escaped name>, shortened with a hash when the escaped name is too long for
// one file name; empty for an empty name or an unusable runtime folder.
std::string ObjectFilePath(const std::string& area, const std::string& name);

enum class Join { Created, Joined, Missing, Failed };

// Opens file at path and takes its presence share. With create, an object nobody holds is
// created: onCreated runs under the guard before any other open can join (false from it fails
// the join). Without create, an object nobody holds gives Missing.
Join JoinObject(LockFile* file, const std::string& path, bool create, const std::function<bool()>& onCreated);

// The one Core of a path in this process, shared by all its handles and gone with the last one.
// Core has members path and file (a LockFile); a core from before a fork is not reused.
template <class Core>
std::shared_ptr<Core> SharedCore(const std::string& path) {
  static std::mutex* lock = new std::mutex;  // both outlive static handles
  static auto* cores = new std::map<std::string, std::weak_ptr<Core>>;
  std::lock_guard<std::mutex> guard(*lock);
  auto it = cores->find(path);
  if (it != cores->end()) {
    if (auto core = it->second.lock()) {
      if (core->file.IsValid()) return core;
    }
  }
  auto core = std::make_shared<Core>();
  core->path = path;
  if (!core->file.Open(path)) return nullptr;
  (*cores)[path] = core;
  return core;
}

}  // namespace sync
}  // namespace platform
