#include "codecs/save_replacing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/temp_file.h"

namespace image_detail {
namespace {

// As many links as the kernel follows before it gives up.
constexpr int kMaxLinks = 40;

// The kernel's rule for names in folders that anyone may add names to and only owners remove
// (sticky and world-writable, as /tmp): a link there is followed, and a file there written, only
// by its owner or when the folder's owner made it, so that nobody can plant a name there that
// sends another user's save elsewhere or hands it bits of their choosing. Applied here too, since
// the system may not apply it (fs.protected_symlinks and fs.protected_regular 0, or a saver that
// may pass them).
bool MayUse(const struct stat& entry, const std::string& folder) {
  if (entry.st_uid == ::geteuid()) return true;
  struct stat dir;
  if (::stat(folder.empty() ? "." : folder.c_str(), &dir) != 0) return false;
  constexpr mode_t kShared = S_ISVTX | S_IWOTH;
  return (dir.st_mode & kShared) != kShared || dir.st_uid == entry.st_uid;
}

std::vector<std::string> Components(const std::string& text) {
  std::vector<std::string> out;
  size_t from = 0;
  while (from <= text.size()) {
    const size_t slash = std::min(text.find('/', from), text.size());
    if (slash > from) out.push_back(text.substr(from, slash - from));
    from = slash + 1;
  }
  return out;
}

// The file a save through path replaces, with every symbolic link on the way (in the folders as
// well as at the end, where the file need not exist yet) followed by hand, each one only as the
// kernel's rule above allows. Empty with errno set when a link may not be followed (EACCES), the
// chain is too long or loops (ELOOP) or a link cannot be read.
std::string ReplacedFile(const std::string& path) {
  if (path.empty()) {
    errno = ENOENT;
    return "";
  }
  std::string at = path[0] == '/' ? "/" : "";  // followed so far, with no link in it
  std::vector<std::string> rest = Components(path);
  std::reverse(rest.begin(), rest.end());
  int hops = 0;
  while (!rest.empty()) {
    const std::string name = rest.back();
    rest.pop_back();
    if (name == ".") continue;
    const std::string next = at + (at.empty() || at.back() == '/' ? "" : "/") + name;
    struct stat st;
    if (name == ".." || ::lstat(next.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      at = next;
      continue;
    }
    if (++hops > kMaxLinks) {
      errno = ELOOP;
      return "";
    }
    if (!MayUse(st, at)) {
      errno = EACCES;
      return "";
    }
    std::vector<char> text(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(next.c_str(), text.data(), text.size());
    if (n <= 0 || static_cast<size_t>(n) >= text.size()) {
      if (n == 0) errno = ENOENT;
      return "";
    }
    const std::string target(text.data(), static_cast<size_t>(n));
    // An absolute link starts over from the root; a relative one goes on in the link's folder.
    if (target[0] == '/') at = "/";
    std::vector<std::string> more = Components(target);
    rest.insert(rest.end(), more.rbegin(), more.rend());
  }
  return at.empty() ? "." : at;
}

// What write returned, or -1 when it returned 0 but not every byte reached the disk; closes it.
int16_t WriteAndClose(FILE* file, const std::function<int16_t(FILE*)>& write,
                      const std::function<int(int)>& sync) {
  int16_t result = write(file);
  bool flushed = std::fflush(file) == 0 && !std::ferror(file);
  if (flushed && result == 0) flushed = sync(::fileno(file)) == 0;
  if (std::fclose(file) != 0 || !flushed) result = result ? result : -1;
  return result;
}

// The folder that holds path's entry.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes a rename in folder last: -1 when the folder cannot be opened or synced.
int SyncFolder(const std::string& folder, const ReplaceSteps& steps) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int synced = steps.syncFolder(fd);
  ::close(fd);
  return synced == 0 ? 0 : -1;
}

}  // namespace

const ReplaceSteps& ReplaceSteps::System() {
  static const ReplaceSteps steps{[](int fd) { return ::fsync(fd); },
                                  [](const char* from, const char* to) { return std::rename(from, to); },
                                  [](int fd) { return ::fsync(fd); }};
  return steps;
}

int16_t SaveReplacing(const char* path, const std::function<int16_t(FILE*)>& write,
                      const ReplaceSteps& steps) {
  const std::string target = ReplacedFile(path);
  if (target.empty()) return -1;
  struct stat st;
  const bool exists = ::lstat(target.c_str(), &st) == 0;
  if (exists && !S_ISDIR(st.st_mode) && !MayUse(st, FolderOf(target))) {
    errno = EACCES;
    return -1;
  }
  // A pipe, socket or device is never opened: whoever reads it would get the picture, past the
  // umask, and a pipe nobody reads would hold the save for ever.
  if (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  // Bits chosen by another user are not taken over: the new file gets what the umask leaves.
  const bool keepsMode = exists && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
  // Until it has the replaced file's bits, the new file is readable by no one else.
  const mode_t createMode = keepsMode ? 0600 : 0666;

  platform::TempFileBeside temp(target, createMode);
  if (!temp.Valid()) return -1;
  if (keepsMode && ::fchmod(temp.Fd(), st.st_mode & 0777) != 0) return -1;
  FILE* file = ::fdopen(temp.Fd(), "wb");
  if (!file) return -1;
  temp.ReleaseFd();
  const int16_t result = WriteAndClose(file, write, steps.syncFile);
  if (result != 0) return result;
  if (steps.rename(temp.Path().c_str(), target.c_str()) != 0) return -1;
  temp.Keep();
  return static_cast<int16_t>(SyncFolder(FolderOf(target), steps));
}

}  // namespace image_detail
