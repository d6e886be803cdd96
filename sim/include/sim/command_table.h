#pragma once
// The firmware's command table: one entry per command, added by the command set of the part of
// the scanner it belongs to, so that each part adds its commands without touching the others.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace sim {

class ScannerContext;

struct CommandResult {
  std::string answer;      // what 0xA9 reads back (empty: no answer)
  uint16_t status = 0;     // status field of the 6-byte status; its low byte is the status byte
  uint32_t busyPolls = 0;  // status reads that still report busy before this result shows
};

constexpr uint16_t kStatusRefused = 1;
// A refusal: "#ERR <reason>" with a non-zero status byte.
CommandResult Refuse(const std::string& reason);

struct CommandEntry {
  std::string name;             // first word of the command text ("sn", "!sn", "pw")
  bool secretArgument = false;  // the argument is masked wherever the command is logged
  std::function<CommandResult(ScannerContext& scanner, const std::string& argument)> run;
  bool binaryData = false;  // raw bytes follow a text header: nothing is trimmed, logs show the header
  // The argument as a log may show it, where only a part of it is secret.
  std::function<std::string(const std::string& argument)> maskArgument = nullptr;
};

class CommandTable {
 public:
  // A name given twice is a programming error (std::logic_error).
  void Add(CommandEntry entry);
  // A command two parts of the firmware share: where the name is taken already, `answers` decides
  // per call whether the new entry or the earlier one runs; otherwise the entry is added as it is.
  void AddShared(CommandEntry entry,
                 std::function<bool(ScannerContext& scanner, const std::string& argument)> answers);
  const CommandEntry* Find(const std::string& name) const;
  size_t size() const { return entries_.size(); }
  // The command text as a log may show it.
  std::string Masked(const std::string& text) const;

 private:
  std::map<std::string, CommandEntry> entries_;
};

// Splits "name argument": the name ends at the first blank, the argument is what follows it.
// The flash commands (":r00080000:80:") are named by their first two characters.
void SplitCommand(const std::string& text, std::string* name, std::string* argument);

// Command sets, one per part of the firmware.
void AddIdentityCommands(CommandTable& table);     // "usb", "v", "sn", "!sn", "pw"
void AddImageCommands(CommandTable& table);        // "isc", "iss", "isp", "cr", "cw", "fsh"
void AddDeviceCommands(CommandTable& table);       // "pn", "rev", "tft12", "pow", "ds", "did", dates, "ini1"
void AddMemoryCommands(CommandTable& table);       // "kpr", "kpw", "spr", "spw"
void AddFlashCommands(CommandTable& table);        // ":r", ":w", ":c", ":s", ":t", "J0"
void AddModeCommands(CommandTable& table);         // "hwr"
void AddBeeperCommands(CommandTable& table);       // "beep", "bvol"
void AddCounterCommands(CommandTable& table);      // "rc", "ic", "cc"
void AddLedCommands(CommandTable& table);          // "sl", "sx"
void AddDisplayCommands(CommandTable& table);      // "tft", "tsi"
void AddInputCommands(CommandTable& table);        // "tr", "km", "fk"
void AddChannelPartCommands(CommandTable& table);  // line analyzer, optics, camera, LUT, scan table
void AddCameraModeCommands(CommandTable& table);   // "cam", "pvm", "ss", "ios"
void AddCorrectionCommands(CommandTable& table);   // "fpc", "mtf", "mtp", "oy0", "jm", "js"
void AddCorrectionImageCommands(CommandTable& table);      // "cor", "avg", "sdi", "ctp", "ofc"
void AddIlluminationControlCommands(CommandTable& table);  // "aic", "ily0", "ist"

// Every command set.
const CommandTable& FirmwareCommands();

}  // namespace sim
