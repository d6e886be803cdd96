/*
 * Keeps a flash memory in an ordinary file with each byte stored inverted, so that a zero in the
 * file stands for an erased 0xFF. Read, Write and Erase take the same lock, open the file on first
 * use and share its one stream; a failed open is tried again on the next call. A write may
 * lengthen the file, while an erase clears only the part that exists.
 */
#include "sim/flash_store.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace sim {
namespace {
constexpr uint32_t kEraseChunk = 64 * 1024;
}

FlashStore::FlashStore(std::string path) : path_(std::move(path)) {}

bool FlashStore::openLocked() {
  if (file_.is_open()) return true;
  // fstream in|out does not create the file.
  { std::ofstream create(path_, std::ios::binary | std::ios::app); }
  file_.open(path_, std::ios::binary | std::ios::in | std::ios::out);
  if (!file_) {
    error_ = "cannot open " + path_;
    return false;
  }
  return true;
}

bool FlashStore::Read(uint32_t address, uint8_t* out, uint32_t count) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!openLocked()) return false;
  std::fill(out, out + count, uint8_t(0));
  // A failure flag left on the shared stream would turn the seek and the read into no-ops.
  file_.clear();
  file_.seekg(address);
  file_.read(reinterpret_cast<char*>(out), count);
  // Past the end of the file the flash is erased: those bytes stay 0 and read as 0xFF.
  file_.clear();
  for (uint32_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(~out[i]);
  return true;
}

bool FlashStore::Write(uint32_t address, const uint8_t* data, uint32_t count) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!openLocked()) return false;
  std::vector<char> inverted(count);
  for (uint32_t i = 0; i < count; ++i) inverted[i] = static_cast<char>(~data[i]);
  file_.clear();
  // A write beyond the end leaves a gap that the file system fills with zeros, which read back as
  // erased flash.
  file_.seekp(address);
  file_.write(inverted.data(), count);
  file_.flush();
  if (!file_) {
    error_ = "cannot write " + path_;
    file_.clear();
    return false;
  }
  return true;
}

bool FlashStore::Erase(uint32_t address, uint32_t size) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!openLocked()) return false;
  std::error_code ec;
  uint64_t length = std::filesystem::file_size(path_, ec);
  if (ec) {
    error_ = "cannot stat " + path_;
    return false;
  }
  // Nothing beyond the file's end was ever written.
  uint64_t end = std::min<uint64_t>(uint64_t(address) + size, length);
  static const std::vector<char> zeros(kEraseChunk, 0);
  file_.clear();
  // Clearing 150000 bytes from address 0 takes writes of 65536, 65536 and 18928 bytes. An address
  // at or past the end writes nothing.
  for (uint64_t at = address; at < end; at += kEraseChunk) {
    file_.seekp(static_cast<std::streamoff>(at));
    file_.write(zeros.data(), static_cast<std::streamsize>(std::min<uint64_t>(kEraseChunk, end - at)));
  }
  file_.flush();
  if (!file_) {
    error_ = "cannot erase in " + path_;
    file_.clear();
    return false;
  }
  return true;
}

}  // namespace sim
