#include "sim/halvik_factory.h"

#include <string>
#include <vector>

#include "device/stored_words.h"
#include "foundation/ByteArrayArchive.h"
#include "foundation/Crc32.h"
#include "image/DefectsProg.h"
#include "image/GeoTrapez.h"
#include "sim/flash_seed.h"
#include "sim/scanner_context.h"

namespace sim {
namespace {

constexpr uint32_t kDefectProgram = 0x44504653;  // DPFS
constexpr uint32_t kGeometry = 0x47434653;       // GCFS
constexpr uint32_t kOffsetsEntry = 4;
constexpr const char* kSeededKey = "factory.halvik";

bool isHalvik(const Model& model) {
  return model.name == "ORVAHALVIK_A" || model.name == "ORVAHALVIK_B" || model.name == "ORVAHALVIK_D" ||
         model.name == "ORVAMOSKEL";
}

// The unit's own calibration, a little off the optics' design model, its bottom-centre sensor pixel
// on the bottom-centre object pixel.
std::vector<uint8_t> geometry() {
  TrapezParams t;
  t.Init(1);
  t.m_dCoeff11 = 1.7391;
  t.m_dCoeff22 = 1.2831;
  t.m_dCoeff32 = 7.85e-05;
  t.m_aImgOriginX = 1390.2;
  t.m_aImgOriginY = 1268.7;
  t.m_aObjOriginX = -60.4;
  t.objWidth = 1600;
  t.objHeight = 1500;
  t.m_aDestOriginX = 800;
  t.m_aDestOriginY = 750;
  t.AlignOrigin(GeoPoint{1500.0, 2207.0}, GeoPoint{800.0, 1499.0});
  GeoParams_Trapez model(RECT{0, 0, 0, 0}, SIZE{3008, 2208}, t);
  ByteArrayArchive archive;
  model.Write(archive);
  return archive.GetData();
}

// A sensor without defective pixels: the program is its end word.
std::vector<uint8_t> defectProgram() {
  DefectsProg::MicroProg program;
  program.words = {DefectsProg::MicroProg::kEnd};
  ByteArrayArchive archive;
  program.Write(archive);
  return archive.GetData();
}

// Rows the image sits lower on the sensor, without and with the silicone pad.
std::vector<uint8_t> offsets() {
  ByteArrayArchive archive;
  archive.WriteInt("yOffset_NoPad", 2);
  archive.WriteInt("yOffset_Pad", 4);
  return archive.GetData();
}

void appendBE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// One tagged entry from word 0 of the "kpr" words, each word's bytes most significant first.
bool seedWords(ScannerContext& s, uint32_t tag, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> entry;
  appendBE32(entry, static_cast<uint32_t>(data.size()));
  appendBE32(entry, tag);
  appendBE32(entry, Crc32Of(data.data(), data.size()));
  entry.insert(entry.end(), data.begin(), data.end());
  while (entry.size() % 4) entry.push_back(0xFF);
  for (size_t i = 0; i < entry.size(); i += 4) {
    const uint32_t word = uint32_t(entry[i]) << 24 | uint32_t(entry[i + 1]) << 16 |
                          uint32_t(entry[i + 2]) << 8 | uint32_t(entry[i + 3]);
    if (!StoreWord(s.state, "kp", static_cast<uint32_t>(i / 4), word)) return false;
  }
  return true;
}

}  // namespace

void SeedHalvikFactoryBlocks(ScannerContext& s) {
  if (!isHalvik(s.model) || s.state.GetText(kSeededKey)) return;
  std::string why;
  const bool seeded = SeedTaggedBlock(s, "FPTAB", kDefectProgram, defectProgram(), &why) &&
                      SeedTaggedBlock(s, "GEOPARAM", kGeometry, geometry(), &why) &&
                      seedWords(s, kOffsetsEntry, offsets());
  // A scanner whose state cannot be written stays unseeded and tries again at its next plug.
  if (seeded) s.state.SetText(kSeededKey, "1");
}

}  // namespace sim
