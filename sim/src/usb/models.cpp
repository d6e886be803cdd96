#include "sim/models.h"

#include <strings.h>

namespace sim {

const std::vector<Model>& Models() {
  // The version texts carry each model's version number and the firmware minor version its
  // configuration requires, so that identification and the version check both pass.
  static const std::vector<Model> kModels = {
      {"ORVAR7A", kProductIdUsb, "V85.45", "ORVA R7A", {}},
      {"ORVAR7A_V86", kProductIdUsb, "V86.45", "ORVA R7A", {}},
      {"ORVAR7B", kProductIdUsb, "V90.24", "ORVA R7B", {}},
      {"ORVAR7B_V91", kProductIdUsb, "V91.24", "ORVA R7B", {}},
      {"ORVAR5B", kProductIdUsb, "V95.10", "ORVA HALVIK", {}},
      {"ORVAR5B_V96", kProductIdUsb, "V96.10", "ORVA HALVIK", {}},
      {"HALVIK_12", kProductIdUsb, "V130.62", "HALVIK", {}},
      {"HALVIK_OEM", kProductIdUsb, "V131.58", "HALVIK Module", {}},
      {"HALVIK_2", kProductIdUsb, "V200.25", "HALVIK 2", {}},
      {"HALVIK_3", kProductIdUsb, "V300.62", "HALVIK 3", {}},
      // Its sensor runs in mode 41, which needs register 0 at 0xD1.
      {"ORVAR7", kProductIdUsb, "V250.14", "Orva R7", {3008, 2208, 512, 0, 0x290000, 8, 0, 0}},
      {"ORVAR7C", kProductIdUsb, "V87.84", "ORVA R7C", {}},
      {"ORVAR7C_V1", kProductIdUsb, "V88.84", "ORVA R7C", {}},
      {"ORVAR7C_V2", kProductIdUsb, "V89.84", "ORVA R7C", {}},
      {"ORVAHALVIK_USB", kProductIdUsb, "V100.58", "ORVA HALVIK USB", {}},
      {"ORVAHALVIK_A", kProductIdUsb, "V101.37", "ORVA HALVIK A", {}},
      {"ORVAHALVIK_B", kProductIdUsb, "V102.37", "ORVA HALVIK B", {}},
      {"ORVAHALVIK_C", kProductIdUsb, "V103.54", "ORVA HALVIK C", {}},
      {"ORVAHALVIK_D", kProductIdUsb, "V115.37", "ORVA HALVIK D", {}},
      {"ORVAR5A", kProductIdUsb, "V105.53", "ORVA R5A", {}},
      {"ORVAMOSKEL", kProductIdUsb, "V116.37", "ORVA MOSKEL", {}},
      {"MOSKEL_ID", kProductIdUsb, "V117.37", "Moskel ID", {}},
      {"MOSKEL", kProductIdUsb, "V118.40", "MOSKEL", {}},
      // The host's identification has no prefix of its own for it: its channel is reached by type.
      {"MOSKEL_ID_V2", kProductIdUsb, "V119.12", "MOSKEL ID V2", {2600, 1944, 512, 0, 0x800000, 60, 0, 0}},
      {"QUORL_Q4", kProductIdUsb, "QUORL Q4A", "QUORL Q4A", {}},
      {"QUORL_Q4B", kProductIdUsb, "QUORL Q4B", "QUORL Q4B", {}},
      {"QUORL_Q4C", kProductIdUsb, "QUORL Q4C", "QUORL Q4C", {}},
  };
  return kModels;
}

const Model* FindModel(const std::string& name) {
  for (const auto& m : Models())
    if (strcasecmp(m.name.c_str(), name.c_str()) == 0) return &m;
  return nullptr;
}

}  // namespace sim
