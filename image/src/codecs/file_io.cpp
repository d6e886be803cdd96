#include "codecs/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace image_detail {

StreamExtent MeasureStream(FILE* file) {
  StreamExtent e;
  long start = std::ftell(file);
  if (start < 0 || std::fseek(file, 0, SEEK_END) != 0) return e;
  long end = std::ftell(file);
  if (end < 0 || std::fseek(file, start, SEEK_SET) != 0) return e;
  e.start = start;
  e.length = end - start;
  return e;
}

bool SeekTo(FILE* file, const StreamExtent& extent, uint64_t offset) {
  if (extent.start < 0 || offset > static_cast<uint64_t>(extent.length)) return false;
  return std::fseek(file, static_cast<long>(extent.start + static_cast<int64_t>(offset)), SEEK_SET) == 0;
}

int16_t SaveReplacing(const char* path, const std::function<int16_t(FILE*)>& write) {
  static std::atomic<unsigned> serial{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = std::string(path) + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(serial++);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return -1;
  }
  if (fd < 0) return -1;
  FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    ::close(fd);
    ::unlink(temp.c_str());
    return -1;
  }
  int16_t result = write(file);
  const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
  if (std::fclose(file) != 0 || !flushed) result = result ? result : -1;
  if (result == 0 && ::rename(temp.c_str(), path) != 0) result = -1;
  if (result != 0) ::unlink(temp.c_str());
  return result;
}

}  // namespace image_detail
