// The micro-scan engine: the table probe ("sat"), the scan table ("gxy" reads, "wxy" writes, "gat"
// its check value, "svt" validates it), the adjustment date ("skd", "gkd") and the scan shift
// offsets ("shi"). Table, shift, date and validation are stored, so they survive a replug.
#include <cstdlib>

#include "channel/part_command.h"
#include "device/stored_words.h"

namespace sim {
namespace {

constexpr int kReadLevel = 1;
constexpr int kWriteLevel = 4;
constexpr uint32_t kEndOfTable = 0xFFFFFFFFu;
constexpr size_t kCells = kScanGridX * kScanGridY;
// What the scanner leaves the factory with: the start table and two pixels of shift at 800 units.
const std::vector<uint32_t> kFactoryTable = {0x02000200, 0x13900200, 0x13901390, 0x02001390};
constexpr uint32_t kFactoryShift = 0x26402640;
constexpr const char* kFactoryDate = "2025060112";

bool hasScanTable(const ChannelPartsModel& m) {
  return m.scanTable;
}

std::vector<uint32_t> storedTable(const ScannerContext& s) {
  return StoredScanTable(s.state);
}

std::string joined(const std::vector<uint32_t>& words) {
  std::string text;
  for (uint32_t w : words) text += (text.empty() ? "" : " ") + Hex(w);
  return text;
}

// The table's check value: the sum of its words, kept positive.
uint32_t checkValue(const std::vector<uint32_t>& words) {
  uint32_t sum = 0;
  for (uint32_t w : words) sum += w;
  return sum & 0x7FFFFFFF;
}

bool inGrid(uint32_t word) {
  return (word >> 28) < static_cast<uint32_t>(kScanGridX) &&
         ((word >> 12) & 0xF) < static_cast<uint32_t>(kScanGridY);
}

// Table 0 holds the 2 x 2 grid; the others are empty.
CommandResult select(ScannerContext& s, const std::string& argument) {
  if (argument.size() != 1 || argument[0] < '0' || argument[0] > '3') return Refuse("bad table");
  ChannelPartsState& c = s.channel;
  c.selectedTable = argument[0] - '0';
  c.readCursor = -1;
  c.writeCount = -1;
  c.pendingTable.clear();
  return Answer(Hex(c.selectedTable == 0 ? (kScanGridX * 16 + kScanGridY) * 256 : 0));
}

// The first read after the probe answers the table's length, then its words in turn.
CommandResult readWord(ScannerContext& s, const std::string& argument) {
  if (!argument.empty()) return Refuse("bad argument");
  if (s.accessLevel < kReadLevel) return Refuse("access level");
  if (s.channel.selectedTable != 0) return Refuse("no table");
  const std::vector<uint32_t> table = storedTable(s);
  int& cursor = s.channel.readCursor;
  if (cursor < 0) {
    cursor = 0;
    return Answer(Hex(static_cast<uint32_t>(table.size())));
  }
  uint32_t word = table[static_cast<size_t>(cursor) % table.size()];
  cursor = (cursor + 1) % static_cast<int>(table.size());
  return Answer(Hex(word));
}

// The first word after the probe only primes the write; the end mark takes a whole table.
CommandResult writeWord(ScannerContext& s, const std::string& argument) {
  if (s.accessLevel < kWriteLevel) return Refuse("access level");
  if (s.channel.selectedTable != 0) return Refuse("no table");
  uint32_t word = 0;
  if (!ParseHex32(argument, &word)) return Refuse("bad word");
  ChannelPartsState& c = s.channel;
  if (word == kEndOfTable) {
    std::vector<uint32_t> table = std::move(c.pendingTable);
    c.pendingTable.clear();
    c.writeCount = -1;
    if (table.size() != kCells) return Refuse("incomplete table");
    for (uint32_t w : table)
      if (!inGrid(w)) return Refuse("outside the grid");
    if (!s.state.SetText("scan.table", joined(table))) return Refuse("state not written");
    return CommandResult{};
  }
  if (c.writeCount < 0) {
    c.writeCount = 0;
    return CommandResult{};
  }
  if (c.pendingTable.size() >= kCells) return Refuse("table full");
  c.pendingTable.push_back(word);
  ++c.writeCount;
  return CommandResult{};
}

CommandResult tableCheck(ScannerContext& s, const std::string& argument) {
  if (!argument.empty()) return Refuse("bad argument");
  if (s.accessLevel < kWriteLevel) return Refuse("access level");
  return Answer(std::to_string(checkValue(storedTable(s))));
}

CommandResult validate(ScannerContext& s, const std::string& argument) {
  if (s.accessLevel < kWriteLevel) return Refuse("access level");
  char* end = nullptr;
  unsigned long v = std::strtoul(argument.c_str(), &end, 10);
  if (argument.empty() || *end != '\0' || v != checkValue(storedTable(s))) return Refuse("check value");
  return s.state.SetText("scan.valid", std::to_string(v)) ? CommandResult{} : Refuse("state not written");
}

CommandResult setDate(ScannerContext& s, const std::string& argument) {
  if (s.accessLevel < kWriteLevel) return Refuse("access level");
  if (argument.size() != 10 || argument.find_first_not_of("0123456789") != std::string::npos)
    return Refuse("bad date");
  return s.state.SetText("scan.date", argument) ? CommandResult{} : Refuse("state not written");
}

CommandResult getDate(ScannerContext& s, const std::string& argument) {
  if (!argument.empty()) return Refuse("bad argument");
  if (s.accessLevel < kReadLevel) return Refuse("access level");
  auto date = s.state.GetText("scan.date");
  return Answer(date ? *date : kFactoryDate);
}

CommandResult shift(ScannerContext& s, const std::string& argument) {
  if (argument.empty()) {
    if (s.accessLevel < kReadLevel) return Refuse("access level");
    auto stored = s.state.GetText("scan.shift");
    return Answer(stored ? *stored : Hex(kFactoryShift));
  }
  if (s.accessLevel < kWriteLevel) return Refuse("access level");
  uint32_t word = 0;
  if (!ParseHex32(argument, &word)) return Refuse("bad shift");
  return s.state.SetText("scan.shift", Hex(word)) ? CommandResult{} : Refuse("state not written");
}

}  // namespace

std::vector<uint32_t> StoredScanTable(const StateFile& state) {
  std::vector<uint32_t> words;
  auto text = state.GetText("scan.table");
  if (!text || !channel_commands::ParseHexWords(*text, &words)) return kFactoryTable;
  return words;
}

void AddScanTableCommands(CommandTable& table) {
  table.Add(channel_commands::Bound("sat", hasScanTable, select));
  table.Add(channel_commands::Bound("gxy", hasScanTable, readWord));
  table.Add(channel_commands::Bound("wxy", hasScanTable, writeWord));
  table.Add(channel_commands::Bound("gat", hasScanTable, tableCheck));
  table.Add(channel_commands::Bound("svt", hasScanTable, validate));
  table.Add(channel_commands::Bound("skd", hasScanTable, setDate));
  table.Add(channel_commands::Bound("gkd", hasScanTable, getDate));
  table.Add(channel_commands::Bound("shi", hasScanTable, shift));
}

}  // namespace sim
