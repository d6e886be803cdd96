/*
 * Looks up a model's factory data by exact name and writes its blocks into a scanner's stored
 * state once, leaving a mark there so later starts keep what the scanner has since stored.
 * Unlisted models get empty data.
 */
#include "sim/factory_data.h"

#include <cstdio>

#include "families.h"
#include "sim/flash_seed.h"
#include "sim/scanner_context.h"

namespace sim {
namespace {
constexpr const char* kStoredMark = "factory.blocks";
}

const FactoryData& FactoryDataOf(const Model& model) {
  static const FactoryData kNone;
  static const struct {
    const char* name;
    FactoryData data;
  } kModels[] = {
      {"ORVAR7A", Ka1Ka2FactoryData()},
      {"ORVAR7A_V86", Ka1Ka2FactoryData()},
      {"ORVAR7B", Ka3FactoryData()},
      {"ORVAR7B_V91", Ka3FactoryData()},
  };
  for (const auto& m : kModels)
    if (model.name == m.name) return m.data;
  return kNone;
}

void StartFactoryData(ScannerContext& s) {
  const FactoryData& data = FactoryDataOf(s.model);
  // Set before the early return, because scanners already seeded need it at each start too.
  s.corrections.defectCorrection = data.defectCorrection;
  if (data.blocks.empty() || s.state.GetText(kStoredMark)) return;
  for (const FactoryBlock& b : data.blocks) {
    std::string error;
    // A tag of 0 means the block is stored untagged.
    const bool stored =
        b.tag ? SeedTaggedBlock(s, b.region, b.tag, b.data, &error) : SeedBlock(s, b.region, b.data, &error);
    if (!stored)
      std::fprintf(stderr, "orva-sim: %s: factory block in %s: %s\n", s.usbSerial.c_str(), b.region,
                   error.c_str());
  }
  s.state.SetText(kStoredMark, "1");
}

}  // namespace sim
