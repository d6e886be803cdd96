// The flash commands: ":r" read, ":w" write (a binary command: text header, then the raw
// bytes), ":c" erase, ":s" erase status, ":t" region information, "J0" check.
#include <chrono>
#include <cstdio>

#include "device/stored_words.h"
#include "sim/command_table.h"
#include "sim/flash_seed.h"
#include "sim/scanner_context.h"
#include "sim/update_faults.h"

namespace sim {
namespace {

constexpr int kReadLevel = 1;
constexpr int kWriteLevel = 4;
constexpr uint32_t kMaxRead = 255;  // the answer is ':' and the bytes, at most 256
// An erase keeps ":s" busy for a while, however fast the host polls.
constexpr auto kEraseTime = std::chrono::milliseconds(150);
constexpr uint32_t kEraseBusyPolls = 2;

using Region = FlashRegion;

// The regions of the scanners' memory maps that ":t" describes; a size-0 erase takes the region
// starting at its address. Models share one map here: each uses its own part of it.
const Region kRegions[] = {
    {0x00000000, 0x80000, 1, "USER_R5_R7"},  {0x00040000, 0x40000, 1, "USER_R7C"},
    {0x00080000, 0x20000, 1, "HALVIK_USER"}, {0x00100000, 0x40000, 1, "FPC"},
    {0x00200000, 0x200000, 1, "FPGA"},       {0x00FC0000, 0x10000, 1, "USER"},
    {0x00FD0000, 0x2A000, 1, "EP1K100"},     {0x01C00000, 0x400000, 1, "TFT"},
    {0x08000000, 0x100000, 1, "CONF_SPI"},   {0x0A000000, 0x200000, 1, "TFT1"},
    {0x0A200000, 0x200000, 1, "TFT2"},       {0x10000000, 0x20000, 1, "CAMERA_PLD"},
    {0x18000000, 0x4000, 0, "EEPROM"},       {0x20000000, 0x80000, 1, "EPCS_FINGER"},
    {0x28000000, 0x80000, 1, "FPTAB"},       {0x28800000, 0x10000, 1, "GEOPARAM"},
    {0x28080000, 0x20000, 1, "IQE"},         {0x280D0000, 0x20000, 1, "IQE"},
};

// The model's own channel regions first, where its blocks differ from the shared map.
const Region* regionAt(const ScannerContext& s, uint32_t address) {
  for (const auto& r : ChannelPartsOf(s.model).regions)
    if (address >= r.address && address - r.address < r.size) return &r;
  for (const auto& r : kRegions)
    if (address >= r.address && address - r.address < r.size) return &r;
  return nullptr;
}

FlashStore* flashOf(ScannerContext& s) {
  if (!s.device.flash) s.device.flash = std::make_unique<FlashStore>(s.state.path() + ".flash");
  return s.device.flash.get();
}

// "<address>:<count>:" at the start of argument; *header is the length of that text.
bool parseHeader(const std::string& argument, uint32_t* address, uint32_t* count, size_t* header) {
  size_t first = argument.find(':');
  if (first == std::string::npos) return false;
  size_t second = argument.find(':', first + 1);
  if (second == std::string::npos) return false;
  if (!ParseHex32(argument.substr(0, first), address) ||
      !ParseHex32(argument.substr(first + 1, second - first - 1), count))
    return false;
  *header = second + 1;
  return true;
}

bool fits(uint32_t address, uint32_t count) {
  return count > 0 && uint64_t(address) + count <= 0x100000000ull;
}

CommandResult read(ScannerContext& s, const std::string& argument) {
  if (s.accessLevel < kReadLevel) return Refuse("access level");
  uint32_t address = 0, count = 0;
  size_t header = 0;
  if (!parseHeader(argument, &address, &count, &header) || header != argument.size())
    return Refuse("bad read command");
  if (!fits(address, count) || count > kMaxRead) return Refuse("bad length");
  std::string bytes(count, '\0');
  if (!flashOf(s)->Read(address, reinterpret_cast<uint8_t*>(&bytes[0]), count)) return Refuse("flash");
  if (HasUpdateFault(s.usbSerial, UpdateFault::ReadBackDiffers)) bytes[0] = static_cast<char>(~bytes[0]);
  return Answer(":" + bytes);
}

CommandResult write(ScannerContext& s, const std::string& argument) {
  if (s.accessLevel < kWriteLevel) return Refuse("access level");
  uint32_t address = 0, count = 0;
  size_t header = 0;
  if (!parseHeader(argument, &address, &count, &header)) return Refuse("bad write command");
  if (!fits(address, count) || argument.size() - header != count) return Refuse("bad length");
  const auto* data = reinterpret_cast<const uint8_t*>(argument.data() + header);
  if (!flashOf(s)->Write(address, data, count)) return Refuse("flash");
  return CommandResult{};
}

CommandResult erase(ScannerContext& s, const std::string& argument) {
  if (s.accessLevel < kWriteLevel) return Refuse("access level");
  uint32_t address = 0, size = 0;
  size_t header = 0;
  if (!parseHeader(argument, &address, &size, &header) || header != argument.size())
    return Refuse("bad erase command");
  if (size == 0) {
    const Region* r = regionAt(s, address);
    if (!r || r->address != address) return Refuse("no region");
    size = r->size;
  }
  if (!fits(address, size)) return Refuse("bad length");
  if (!flashOf(s)->Erase(address, size)) return Refuse("flash");
  s.device.eraseDoneAt = std::chrono::steady_clock::now() + kEraseTime;
  s.device.eraseBusyPolls = kEraseBusyPolls;
  return CommandResult{};
}

CommandResult eraseStatus(ScannerContext& s, const std::string&) {
  bool busy = s.device.eraseBusyPolls > 0 || std::chrono::steady_clock::now() < s.device.eraseDoneAt ||
              HasUpdateFault(s.usbSerial, UpdateFault::EraseNeverEnds);
  if (s.device.eraseBusyPolls > 0) --s.device.eraseBusyPolls;
  return Answer(busy ? "1 busy" : "0 ready");
}

CommandResult regionInfo(ScannerContext& s, const std::string& argument) {
  uint32_t address = 0;
  if (!ParseHex32(argument, &address)) return Refuse("bad address");
  const Region* r = regionAt(s, address);
  if (!r || r->address != address) return Refuse("no region");
  char text[96];
  std::snprintf(text, sizeof text, "%x %d %s", r->size, r->eraseBeforeWrite, r->name);
  return Answer(text);
}

}  // namespace

void AddFlashCommands(CommandTable& table) {
  table.Add({":r", false, read});
  table.Add({":w", false, write, true});
  table.Add({":c", false, erase});
  table.Add({":s", false, eraseStatus});
  table.Add({":t", false, regionInfo});
  // The check of what was programmed; every write was read back already, so it passes.
  table.Add({"J0", false, [](ScannerContext& s, const std::string&) {
               return Answer(HasUpdateFault(s.usbSerial, UpdateFault::CheckFails) ? "1 ERR" : "0 OK");
             }});
}

const FlashRegion* FindFlashRegion(const ScannerContext& s, const std::string& name) {
  for (const auto& r : ChannelPartsOf(s.model).regions)
    if (name == r.name) return &r;
  for (const auto& r : kRegions)
    if (name == r.name) return &r;
  return nullptr;
}

}  // namespace sim
