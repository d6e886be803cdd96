// The background-correction engine: "cor" switches the correction and starts correction images,
// "avg" sets the averaging and reports an image's progress, "sdi", "ctp" and "ofc" frame the
// offset images. The host switches the correction on itself and records it in the status
// register; the engine only keeps what it was told.
#include "device/stored_words.h"
#include "sim/command_table.h"
#include "sim/exposure_knobs.h"
#include "sim/scanner_context.h"

namespace sim {
namespace {

// "avg": bit 3 once the image is finished (also when none was asked for); bit 0 while it runs.
constexpr uint32_t kFinished = 0x8;
constexpr uint32_t kRunning = 0x1;

// "cor" answers the value set last and the scanner's correction mode (1, 2 or 4); "cor %x" sets
// the value, and an image mode starts a new correction image.
CommandResult correction(ScannerContext& s, const std::string& argument) {
  CorrectionImageState& c = s.correctionImage;
  const ExposureKnobs knobs = ExposureKnobsOf(s.usbSerial);
  if (argument.empty()) return Answer(Hex(c.value) + " " + Hex(knobs.correctionMode));
  uint32_t value = 0;
  if (!ParseHex32(argument, &value)) return Refuse("bad correction mode");
  c.value = value;
  if (StartsCorrectionImage(value)) {
    c.running = true;
    c.pollsLeft = knobs.correctionPolls;
    c.never = knobs.correctionNever;
    c.lastImageMode = value;
  }
  return CommandResult{};
}

CommandResult averaging(ScannerContext& s, const std::string& argument) {
  CorrectionImageState& c = s.correctionImage;
  if (!argument.empty()) {
    uint32_t value = 0;
    if (!ParseHex32(argument, &value) || value > 31) return Refuse("bad averaging");
    c.averaging = value;
    return CommandResult{};
  }
  if (!c.running) return Answer(Hex(kFinished));
  if (c.never || c.pollsLeft > 0) {
    if (c.pollsLeft > 0) --c.pollsLeft;
    return Answer(Hex(kRunning));
  }
  c.running = false;
  ++c.imagesMade;
  return Answer(Hex(kFinished));
}

// A switch that takes one hexadecimal value.
CommandResult offsetSwitch(const std::string& argument, uint32_t* value) {
  uint32_t v = 0;
  if (argument.empty()) return Answer(Hex(*value));
  if (!ParseHex32(argument, &v)) return Refuse("bad value");
  *value = v;
  return CommandResult{};
}

}  // namespace

bool StartsCorrectionImage(uint32_t value) {
  return value == 0 || value == 0x4 || value == 0x10 || value == 0x14 || value == 0x20;
}

void AddCorrectionImageCommands(CommandTable& table) {
  table.Add({"cor", false, correction});
  table.Add({"avg", false, averaging});
  table.Add({"sdi", false, [](ScannerContext& s, const std::string& a) {
               const uint32_t before = s.correctionImage.darkImage;
               CommandResult r = offsetSwitch(a, &s.correctionImage.darkImage);
               if (s.correctionImage.darkImage > 1) {
                 s.correctionImage.darkImage = before;
                 return Refuse("bad value");
               }
               return r;
             }});
  table.Add({"ctp", false, [](ScannerContext& s, const std::string& a) {
               return offsetSwitch(a, &s.correctionImage.offsetTransfer);
             }});
  table.Add({"ofc", false, [](ScannerContext& s, const std::string& a) {
               return offsetSwitch(a, &s.correctionImage.offsetCorrection);
             }});
}

}  // namespace sim
