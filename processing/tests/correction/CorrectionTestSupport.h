#pragma once
// Fixtures of the correction-step tests: a scanner memory region that outlives the channel memory
// over it (so a replug reads what the steps wrote), a scripted transport, synthetic frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "device_io_test/ScriptedTransport.h"
#include "foundation/AccessWords.h"
#include "foundation/Archive_StringMapRandomAccess.h"
#include "image/Img8Bit.h"
#include "scanner/ChannelMemory.h"

namespace correction_test {

// The region's bytes live in the test; a write replaces them, a failing transport refuses.
class RegionIO : public ORVA::ChannelMemoryIO {
 public:
  explicit RegionIO(std::vector<uint8_t>* bytes)
      : ChannelMemoryIO(Geometry(static_cast<int32_t>(bytes->size())), nullptr, "region"), bytes_(bytes) {}
  ORVA::StatusCode ReadRange(std::vector<uint8_t>& out, uint32_t offset, uint32_t length) override {
    out.insert(out.end(), bytes_->begin() + offset, bytes_->begin() + offset + length);
    return 0;
  }
  ORVA::StatusCode ReadAll(std::vector<uint8_t>& out) override {
    return ReadRange(out, 0, static_cast<uint32_t>(bytes_->size()));
  }
  ORVA::StatusCode WriteAll(const std::vector<uint8_t>& data) override {
    if (*failWrites) return ORVA::ERR_DEVICE_IO;
    ++*writes;
    std::fill(bytes_->begin(), bytes_->end(), 0xFF);
    std::copy(data.begin(), data.end(), bytes_->begin());
    return 0;
  }
  ORVA::StatusCode Erase() override { return 0; }
  int* writes = nullptr;
  bool* failWrites = nullptr;

 private:
  static ORVA::ChannelMemoryGeometry Geometry(int32_t size) {
    ORVA::ChannelMemoryGeometry g;
    g.unitCount = size;
    g.unitBytes = 1;
    return g;
  }
  std::vector<uint8_t>* bytes_;
};

// One scanner memory region; Plug() gives a fresh channel memory over it, as after a replug.
struct Region {
  explicit Region(size_t size = 64 * 1024, int32_t format = ORVA::MEMORY_FORMAT_TAGGED)
      : bytes(size, 0xFF), format(format) {}
  std::unique_ptr<ORVA::ChannelMemory> Plug() {
    auto* io = new RegionIO(&bytes);
    io->writes = &writes;
    io->failWrites = &failWrites;
    return std::make_unique<ORVA::ChannelMemory>(io, 1, format, nullptr, "region");
  }
  std::vector<uint8_t> bytes;
  int32_t format;
  int writes = 0;
  bool failWrites = false;
};

constexpr int32_t Tag(const char (&t)[5]) {
  return int32_t(uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 |
                 uint32_t(uint8_t(t[2])) << 8 | uint32_t(uint8_t(t[3])));
}

inline std::string RaiseCommand() {
  return "pw " + access_words::LevelWord(4);
}
inline const char* LowerCommand() {
  return "pw ";
}

// A frame with a pattern that tells rows and columns apart; bottomUp picks the row order in memory.
inline Img8Bit Frame(int32_t w, int32_t h, bool bottomUp, int seed = 0) {
  Img8Bit img;
  EXPECT_EQ(img.Alloc(w, h, bottomUp), 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      img.GetLine(y)[x] = static_cast<uint8_t>((x * x * 7 + y * y * 13 + x * y + seed) & 0xFF);
  return img;
}

inline Img8Bit Blank(int32_t w, int32_t h, bool bottomUp = false) {
  Img8Bit img;
  EXPECT_EQ(img.Alloc(w, h, bottomUp), 0);
  img.Fill(0);
  return img;
}

// Logical pixels (row 0 on top), whatever the row order in memory.
inline std::vector<uint8_t> Pixels(const Img8Bit& img) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < img.GetHeight(); ++y)
    out.insert(out.end(), img.GetLine(y), img.GetLine(y) + img.GetWidth());
  return out;
}

inline std::vector<std::string> Without(const std::vector<std::string>& sent, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& s : sent)
    if (s.rfind(prefix, 0) != 0) out.push_back(s);
  return out;
}

}  // namespace correction_test
