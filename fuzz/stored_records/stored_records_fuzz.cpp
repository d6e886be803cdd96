// The records the scanner's memory keeps, each read from any bytes as its reader gets them: the
// trapezoid model, the calibration rectangles, the image quality test parameters, the image
// offsets, a roll method's parameters and a whole memory image given back to the scanner. They
// must refuse damage with an error and write back what they accepted.
//
// Input: one byte choosing the record (and for the roll methods, the type), then its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "channel/CalibrationRects.h"
#include "channel/IqeParamsArchive.h"
#include "foundation/Archive_StringMapRandomAccess.h"
#include "foundation/ByteArrayArchive.h"
#include "fuzz_support/region_io.h"
#include "image/GeoTrapez.h"
#include "processing/correction/ImgProcStep_ShiftImage.h"
#include "processing/rolling/RollMethods.h"
#include "scanner/ChannelMemory.h"

namespace {

constexpr int32_t kTag = 0x52454354;  // "RECT"

// An untagged region holding the record: its one block is the record, whatever the tag.
std::unique_ptr<ORVA::ChannelMemory> holding(std::vector<uint8_t>* region) {
  return std::make_unique<ORVA::ChannelMemory>(new fuzz_support::RegionIO(region), 1,
                                               ORVA::MEMORY_FORMAT_UNTAGGED, nullptr, "fuzz");
}

void readTrapez(const std::vector<uint8_t>& bytes) {
  GeoParams_Trapez model(RECT{0, 0, 0, 0}, SIZE{60, 50}, TrapezParams());
  ByteArrayArchive in;
  in.GetData() = bytes;
  if (model.Read(in) != 0) return;
  ByteArrayArchive out;
  model.Write(out);
}

void readRects(std::vector<uint8_t> bytes) {
  auto memory = holding(&bytes);
  ORVA::CalibrationRects rects(memory.get(), kTag);
  std::vector<ORVA::CalibrationRect> loaded;
  if (rects.Load(loaded) != ORVA::STATUS_OK) return;
  if (loaded.empty() || loaded.size() > ORVA::CalibrationRects::kMaxCount) std::abort();
}

void readIqe(std::vector<uint8_t> bytes) {
  auto memory = holding(&bytes);
  ORVA::IqeParamsArchive archive(memory.get(), kTag);
  ORVA::ImageQualityTestParams params;
  if (archive.Get(params) < 0) return;
  ByteArrayArchive out;
  archive.Write(out);
}

void readOffsets(const std::vector<uint8_t>& bytes) {
  ORVA::ImageOffsets offsets;
  ByteArrayArchive in;
  in.GetData() = bytes;
  if (offsets.Read(in) != ORVA::STATUS_OK) return;
  ByteArrayArchive out;
  offsets.Write(out);
}

// The roll parameters arrive as texts under their names: the input's lines, in key order.
void readRoll(int32_t type, const std::vector<uint8_t>& bytes) {
  IArchivableObject* params = nullptr;
  std::unique_ptr<IRollMethod> method(CreateRollMethod(type, 0, type & 1, &params));
  if (!method || !params) return;
  const char* keys[] = {kRollKeyLocalShift, kRollKeyRestrict, kRollKeyLeft, kRollKeyRight};
  Archive_StringMapRandomAccess in;
  size_t at = 0;
  for (const char* key : keys) {
    if (at > bytes.size()) break;
    size_t end = at;
    while (end < bytes.size() && bytes[end] != '\n') ++end;
    in.SetString(key, std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(end)));
    at = end + 1;
  }
  params->Read(in);
  Archive_StringMapRandomAccess out;
  params->Write(out);
}

// A memory image given back through the archive: accepted, the scanner holds exactly its blocks.
void deserialize(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> region(1024, 0xFF);
  ORVA::ChannelMemory memory(new fuzz_support::RegionIO(&region), 1, ORVA::MEMORY_FORMAT_TAGGED, nullptr,
                             "fuzz");
  ByteArrayArchive in;
  for (uint8_t b : bytes) in.WriteUChar("_Dummy_", b);
  if (memory.Deserialize(in) != ORVA::STATUS_OK) return;
  ORVA::ChannelMemory again(new fuzz_support::RegionIO(&region), 1, ORVA::MEMORY_FORMAT_TAGGED, nullptr,
                            "fuzz");
  if (!again.EnsureLoaded() || again.GetBlockCount() != memory.GetBlockCount()) std::abort();
  for (int i = 0; i < memory.GetBlockCount(); ++i) {
    uint32_t tag = 0, tagAgain = 0;
    std::vector<uint8_t> block, blockAgain;
    if (memory.GetBlockTag(i, &tag) != 0 || again.GetBlockTag(i, &tagAgain) != 0 || tag != tagAgain)
      std::abort();
    if (memory.ReadBlock(tag, block) != 0 || again.ReadBlock(tag, blockAgain) != 0 || block != blockAgain)
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 64 * 1024) return 0;
  const std::vector<uint8_t> bytes(data + 1, data + size);
  switch (data[0] % 6) {
    case 0:
      readTrapez(bytes);
      break;
    case 1:
      readRects(bytes);
      break;
    case 2:
      readIqe(bytes);
      break;
    case 3:
      readOffsets(bytes);
      break;
    case 4:
      readRoll(1 + (data[0] / 6) % 8, bytes);
      break;
    default:
      deserialize(bytes);
      break;
  }
  return 0;
}
