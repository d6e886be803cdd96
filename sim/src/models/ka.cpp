// The factory data of the ORVAR7A (finger and palm camera) and the ORVAR7B: the defect-pixel
// programs the factory measured, the finger camera's geometry table, and the firmware's own
// defect correction on at power-on for the cameras whose channels let the firmware correct.
#include <initializer_list>

#include "families.h"
#include "foundation/ByteArrayArchive.h"
#include "image/DefectsProg.h"
#include "image/GeoParams.h"

namespace sim {
namespace {

using Words = DefectsProg::MicroProg;

// Each defect pixel takes the mean of its left and right neighbours.
constexpr uint16_t kLeftRight = 0x4C;

// A program for a few defect pixels at (x, y), sorted by row.
std::vector<uint8_t> defectProgram(std::initializer_list<std::pair<uint16_t, uint16_t>> pixels) {
  Words program;
  for (const auto& [x, y] : pixels) {
    program.words.push_back(Words::kSetY | y);
    program.words.push_back(Words::kSetX | x);
    program.words.push_back(kLeftRight);
  }
  program.words.push_back(Words::kEnd);
  ByteArrayArchive archive;
  program.Write(archive);
  return archive.GetData();
}

// The finger camera's table, measured at the design scales: 2064 x 2048 sensor pixels onto the
// 1600 x 1500 pixels of the 1000 ppi object, plain word form.
std::vector<uint8_t> fingerGeometry() {
  const SIZE source{2064, 2048}, object{1600, 1500};
  GeoParams_Table_Double table(RECT{0, 0, 0, 0}, object, source);
  table.InitFromScales(source, object, 1000.0, GeoScalePair{1231.12, 1248.5}, GeoScalePair{1241.18, 1209.0},
                       GeoScalePair{1252.23, 1200.0});
  GeoParams_Table_Word words(RECT{0, 0, 0, 0}, object, source);
  words.InitFromTableDouble(table, GeoParams_Table_Word::kPlain);
  ByteArrayArchive archive;
  words.Write(archive);
  return archive.GetData();
}

constexpr uint32_t tag(const char (&t)[5]) {
  return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
         uint8_t(t[3]);
}

}  // namespace

FactoryData Ka1Ka2FactoryData() {
  FactoryData d;
  d.defectCorrection = 1;
  d.blocks = {{"FPTAB", 0, defectProgram({{412, 96}, {1020, 733}, {1873, 1544}})},
              {"GEOPARAM", 0, fingerGeometry()},
              // The palm camera's programs in its EEPROM: 166 ppi, 1000 ppi and 500 ppi.
              {"EEPROM", tag("DPPL"), defectProgram({{140, 90}, {702, 511}})},
              {"EEPROM", tag("DPPS"), defectProgram({{1130, 720}, {5616, 4088}})},
              {"EEPROM", tag("DPPP"), defectProgram({{565, 360}, {2808, 2044}})}};
  return d;
}

FactoryData Ka3FactoryData() {
  FactoryData d;
  d.defectCorrection = 1;
  d.blocks = {{"FPTAB", 0, defectProgram({{388, 205}, {2710, 1911}, {3905, 2877}})}};
  return d;
}

}  // namespace sim
