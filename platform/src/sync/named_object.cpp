#include "sync/named_object.h"

#include <sys/stat.h>

#include <cstdio>
#include <exception>

#include "platform/runtime_dir.h"

namespace platform {
namespace sync {
namespace {

constexpr size_t kMaxFileName = 200;

uint64_t fnv1a(const std::string& s) {
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

// Releases the guard however the join ends.
struct GuardHold {
  LockFile* file;
  ~GuardHold() { file->Unlock(kGuardByte, 1); }
};

}  // namespace

std::string ObjectFilePath(const std::string& area, const std::string& name) {
  if (name.empty()) return std::string();
  try {
    std::string escaped = EscapeObjectName(name);
    if (escaped.size() > kMaxFileName) {
      char hash[24];
      std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(fnv1a(name)));
      escaped = escaped.substr(0, kMaxFileName - 20) + hash;
    }
    return RuntimeSubDir(area) + "/" + escaped;
  } catch (const std::exception&) {
    return std::string();
  }
}

Join JoinObject(LockFile* file, const std::string& path, bool create,
                const std::function<bool()>& onCreated) {
  if (path.empty()) return Join::Failed;
  if (!create) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return Join::Missing;
  }
  if (!file->Open(path)) return Join::Failed;
  if (!file->LockWait(kGuardByte, 1, true)) {
    file->Close();
    return Join::Failed;
  }
  Join result;
  {
    GuardHold guard{file};
    if (file->TryLock(kPresenceByte, 1, true)) {
      // Nobody holds the object: it starts anew here, or it does not exist.
      if (!create) {
        file->Unlock(kPresenceByte, 1);
        result = Join::Missing;
      } else if (!onCreated || onCreated()) {
        result = file->TryLock(kPresenceByte, 1, false) ? Join::Created : Join::Failed;  // down to shared
      } else {
        result = Join::Failed;
      }
    } else {
      // Others hold shares; while we hold the guard no one holds it exclusively.
      result = file->TryLock(kPresenceByte, 1, false) ? Join::Joined : Join::Failed;
    }
  }
  if (result != Join::Created && result != Join::Joined) file->Close();
  return result;
}

}  // namespace sync
}  // namespace platform
