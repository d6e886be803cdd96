#include "codecs/save_replacing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/temp_file.h"

namespace image_detail {
namespace {

// As many links as the kernel follows before it gives up.
constexpr int kMaxLinks = 40;

// The file a save through path replaces: path itself, or the end of its chain of symbolic links
// (which need not exist yet). Empty when the chain cannot be followed (a loop, an unreadable link).
std::string ReplacedFile(const std::string& path) {
  std::string at = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::vector<char> text(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(at.c_str(), text.data(), text.size());
    if (n <= 0 || static_cast<size_t>(n) >= text.size()) return "";
    std::string target(text.data(), static_cast<size_t>(n));
    // A relative link is relative to the folder the link lies in.
    const size_t slash = at.rfind('/');
    if (target[0] != '/' && slash != std::string::npos) target = at.substr(0, slash + 1) + target;
    at = target;
  }
  return "";
}

// What write returned, or -1 when it returned 0 but not every byte reached the file (with sync,
// the disk); closes it.
int16_t WriteAndClose(FILE* file, const std::function<int16_t(FILE*)>& write,
                      const std::function<int(int)>* sync = nullptr) {
  int16_t result = write(file);
  bool flushed = std::fflush(file) == 0 && !std::ferror(file);
  if (flushed && result == 0 && sync) flushed = (*sync)(::fileno(file)) == 0;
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

// Writes straight into what path names: devices and pipes cannot be replaced.
int16_t SaveInPlace(const char* path, const std::function<int16_t(FILE*)>& write) {
  FILE* file = std::fopen(path, "wb");
  return file ? WriteAndClose(file, write) : -1;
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
  struct stat st;
  if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return SaveInPlace(path, write);
  const std::string target = ReplacedFile(path);
  if (target.empty()) return -1;
  const bool replaces = ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  // Until it has the replaced file's bits, the new file is readable by no one else.
  const mode_t createMode = replaces ? 0600 : 0666;

  platform::TempFileBeside temp(target, createMode);
  if (!temp.Valid()) return -1;
  if (replaces && ::fchmod(temp.Fd(), st.st_mode & 0777) != 0) return -1;
  FILE* file = ::fdopen(temp.Fd(), "wb");
  if (!file) return -1;
  temp.ReleaseFd();
  const int16_t result = WriteAndClose(file, write, &steps.syncFile);
  if (result != 0) return result;
  if (steps.rename(temp.Path().c_str(), target.c_str()) != 0) return -1;
  temp.Keep();
  return static_cast<int16_t>(SyncFolder(FolderOf(target), steps));
}

}  // namespace image_detail
