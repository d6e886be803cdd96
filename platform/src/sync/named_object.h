#pragma once
// What the named mutex and semaphore share: the object file of a name and the rule that an
// object exists while some open (a handle, in any process) holds a shared lock on its presence
// byte. Byte 0 of every object file guards creation and other whole-object steps.
#include <functional>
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

}  // namespace sync
}  // namespace platform
