#pragma once
// The scanner's flash: a 32-bit address space kept in one sparse file beside the state file.
// Bytes are stored inverted, so that the file's holes (never written) read as erased 0xFF and a
// 128-byte write touches 128 bytes of the file, not the whole flash.
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>

namespace sim {

class FlashStore {
 public:
  explicit FlashStore(std::string path);

  // Each returns false when the file cannot be read or written (the reason in Error()).
  bool Read(uint32_t address, uint8_t* out, uint32_t count);
  bool Write(uint32_t address, const uint8_t* data, uint32_t count);
  bool Erase(uint32_t address, uint32_t size);

  const std::string& path() const { return path_; }
  const std::string& Error() const { return error_; }

 private:
  bool openLocked();
  std::string path_;
  std::string error_;
  std::mutex lock_;
  std::fstream file_;
};

}  // namespace sim
