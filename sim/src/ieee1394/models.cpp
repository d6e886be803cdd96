#include <strings.h>

#include "sim/ieee1394_scanner.h"

namespace sim {

const std::vector<Model>& Ieee1394Models() {
  // The older families came with an IEEE 1394 interface: their firmware and sensor as on USB,
  // frames in 4096-byte isochronous packets at 400 Mbit/s (the image size is rounded up to
  // whole packets).
  static const std::vector<Model> kModels = [] {
    std::vector<Model> models;
    for (const char* name : {"ORVAR7A", "ORVAR7B", "ORVAR5B"}) {
      Model m = *FindModel(name);
      m.geometry.packetSize = 4096;
      m.geometry.busSpeed = 400;
      models.push_back(m);
    }
    return models;
  }();
  return kModels;
}

const Model* FindIeee1394Model(const std::string& name) {
  for (const auto& m : Ieee1394Models())
    if (strcasecmp(m.name.c_str(), name.c_str()) == 0) return &m;
  return nullptr;
}

}  // namespace sim
