#include "sim/model_features.h"

namespace sim {

ModelFeatures FeaturesOf(const Model& model) {
  ModelFeatures f;
  const std::string& n = model.name;
  bool halvik = n == "HALVIK_12" || n == "HALVIK_OEM" || n == "HALVIK_2" || n == "HALVIK_3";
  // The models with the 800 x 480 display answer 1FFh: every power domain is on.
  if (n == "HALVIK_12" || n == "HALVIK_3") {
    f.powerOnValue = 0x1FF;
    f.display = true;
    f.bitmapDisplay = true;
  }
  f.bangWriters = halvik;
  f.fram = n == "HALVIK_OEM" || n == "HALVIK_2" || n == "HALVIK_3";
  if (n == "ORVAR5A" || n == "ORVAR7" || n.compare(0, 7, "ORVAR7C") == 0) f.display = true;
  f.revision = halvik ? "C" : "A";
  return f;
}

std::string BootVersion(const Model& model) {
  return model.version + " BOOT";
}

}  // namespace sim
