/*
 * Reads, checks and writes the table of micro-scan positions held in the device, along with its
 * shift offsets and adjustment date. Each device operation raises the access level, confirms
 * through HasScanTable that the device's table belongs to this grid, does its work and lowers the
 * level again. A table that was read or written is also kept here as raw words and as decoded grid
 * positions. The getters and MakeScanGrid work from those copies, so they fail until a read or
 * write has filled them.
 */
#include "channel/MicroScanSettings.h"

#include "image/MicroScanGrid.h"
#include "parts/FirmwareCommand.h"
#include "scanner/AccessLevel.h"
#include "scanner/Dates.h"

namespace ORVA {

// From the top bit down, a word holds a 4-bit x index, a 12-bit x value, a 4-bit y index and a
// 12-bit y value. 0x10020003 decodes to x index 1 with value 2 and y index 0 with value 3.
ScanEntry ScanEntry::Decode(uint32_t word) {
  ScanEntry e;
  e.xIndex = static_cast<uint16_t>(word >> 28);
  e.xValue = static_cast<uint16_t>((word >> 16) & 0xFFF);
  e.yIndex = static_cast<uint16_t>((word >> 12) & 0xF);
  e.yValue = static_cast<uint16_t>(word & 0xFFF);
  return e;
}

// Inverse of Decode. Values wider than their field are cut, so they cannot spill into the
// neighbouring one.
uint32_t ScanEntry::Encode() const {
  return (static_cast<uint32_t>(xIndex) << 28) | ((static_cast<uint32_t>(xValue) & 0xFFF) << 16) |
         ((static_cast<uint32_t>(yIndex) & 0xF) << 12) | (static_cast<uint32_t>(yValue) & 0xFFF);
}

MicroScanSettings::MicroScanSettings(const int32_t (&grid)[2], double maxDeviationCheck,
                                     double maxDeviationAdjust, const int32_t (&unitsPerPixel)[2],
                                     const int32_t (&defaultShiftOffsets)[2],
                                     const std::vector<uint32_t>& startTable)
    : grid{grid[0], grid[1]},
      defaultShiftOffsets{defaultShiftOffsets[0], defaultShiftOffsets[1]},
      startTable(startTable),
      unitsPerPixel{unitsPerPixel[0], unitsPerPixel[1]},
      maxDeviationCheck(maxDeviationCheck),
      maxDeviationAdjust(maxDeviationAdjust) {}

bool MicroScanSettings::inGrid(const ScanEntry& e) const {
  return e.xIndex < grid[0] && e.yIndex < grid[1];
}

StatusCode MicroScanSettings::HasScanTable(device_io::Device* comm) {
  // The grid size sits in the high byte, x before y: a 2 x 2 grid gives (2 * 16 + 2) * 256 =
  // 0x2200. A match in one of the four queries is enough.
  const uint32_t expected = static_cast<uint32_t>((grid[0] * 16 + grid[1]) * 256) & 0xFFFF;
  for (int i = 0; i < 4; ++i) {
    uint32_t answer = 0;
    StatusCode code = part_command::SendHex(comm, part_command::Format("sat %d", i), &answer);
    if (code != STATUS_OK) return code;
    if (answer == expected) return STATUS_OK;
  }
  return ERR_CHANNEL_NO_SCAN_TABLE;
}

StatusCode MicroScanSettings::ReadScanTable(device_io::Device* comm) {
  // The old copies go first, so a failed read leaves the getters reporting no table rather than a
  // stale one.
  scanTable.clear();
  scanPositions.clear();
  AccessLevelGuard access(comm);
  StatusCode code = access.Raise(1);
  if (code != STATUS_OK) return code;
  if ((code = HasScanTable(comm)) != STATUS_OK) return code;
  std::vector<uint32_t> words;
  const int32_t n = cellCount();
  // One more word is read than the grid has cells, because the first is dropped.
  for (int32_t k = 0; k <= n; ++k) {
    uint32_t word = 0;
    if ((code = part_command::SendHex(comm, "gxy", &word)) != STATUS_OK) return code;
    // The first answer is the one before the table.
    if (k > 0) words.push_back(word);
  }
  // Words and positions are collected in locals and kept only once every entry lies in the grid,
  // so the two members never hold half a table.
  std::vector<std::pair<int32_t, int32_t>> positions;
  for (uint32_t word : words) {
    ScanEntry e = ScanEntry::Decode(word);
    if (!inGrid(e)) return ERR_CHANNEL_INVALID_SCAN_TABLE;
    positions.emplace_back(e.xIndex, e.yIndex);
  }
  scanTable = std::move(words);
  scanPositions = std::move(positions);
  return access.Lower();
}

// Checks the number of entries and that each lies in the grid; a position listed twice is not
// detected.
StatusCode MicroScanSettings::ValidateScanTable(const std::vector<uint32_t>& table) const {
  if (table.size() != static_cast<size_t>(cellCount())) return ERR_CHANNEL_INVALID_SCAN_TABLE;
  for (uint32_t word : table)
    if (!inGrid(ScanEntry::Decode(word))) return ERR_CHANNEL_INVALID_SCAN_TABLE;
  return STATUS_OK;
}

StatusCode MicroScanSettings::WriteScanTable(device_io::Device* comm, const std::vector<uint32_t>& table,
                                             bool stampDate) {
  scanTable.clear();
  scanPositions.clear();
  AccessLevelGuard access(comm);
  // The table is checked before the level is raised, so a bad one never reaches the device.
  StatusCode code = ValidateScanTable(table);
  if (code != STATUS_OK) {
    // The level goes back to 0 also after a refused table.
    access.Lower();
    return code;
  }
  if ((code = access.Raise(4)) != STATUS_OK) return code;
  if ((code = HasScanTable(comm)) != STATUS_OK) return code;
  for (size_t k = 0; k < table.size(); ++k) {
    const std::string word = part_command::Format("wxy %08lx", static_cast<unsigned long>(table[k]));
    // The firmware takes the first word only at its second sending.
    for (int repeat = k == 0 ? 2 : 1; repeat > 0; --repeat)
      if ((code = part_command::Send(comm, word)) != STATUS_OK) return code;
  }
  if ((code = part_command::Send(comm, "wxy ffffffff")) != STATUS_OK) return code;
  // This number is read after the new table has been sent, and goes back to the device with "svt"
  // when the date is stamped.
  uint32_t tableValue = 0;
  if ((code = part_command::SendDec(comm, "gat", &tableValue)) != STATUS_OK) return code;
  // The copies are filled before the date is stamped, so they remain even if a later step returns
  // an error.
  scanTable = table;
  for (uint32_t word : table) {
    ScanEntry e = ScanEntry::Decode(word);
    scanPositions.emplace_back(e.xIndex, e.yIndex);
  }
  if (stampDate) {
    // now_ replaces the system clock when it is set.
    std::time_t now = now_ ? now_() : std::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    part_command::Send(comm, "skd " + DateToString(local));
    if ((code = part_command::Send(comm, part_command::Format("svt %d", static_cast<int>(tableValue)))) !=
        STATUS_OK)
      return code;
  }
  return access.Lower();
}

StatusCode MicroScanSettings::GetScanTable(std::vector<uint32_t>& out) const {
  if (scanTable.empty()) return ERR_CHANNEL_INVALID_SCAN_TABLE;
  out = scanTable;
  return STATUS_OK;
}

StatusCode MicroScanSettings::GetScanPositions(std::vector<std::pair<int32_t, int32_t>>& out) const {
  if (scanPositions.empty()) return ERR_CHANNEL_INVALID_SCAN_TABLE;
  out = scanPositions;
  return STATUS_OK;
}

StatusCode MicroScanSettings::ReadShiftOffsets(device_io::Device* comm, int32_t out[2]) {
  AccessLevelGuard access(comm);
  StatusCode code = access.Raise(1);
  if (code != STATUS_OK) return code;
  if ((code = HasScanTable(comm)) != STATUS_OK) return code;
  uint32_t word = 0;
  if ((code = part_command::SendHex(comm, "shi", &word)) != STATUS_OK) return code;
  // The outputs are written only after the level has been lowered, so a failure there leaves them
  // unchanged.
  if ((code = access.Lower()) != STATUS_OK) return code;
  out[0] = static_cast<int32_t>(word >> 28);
  out[1] = static_cast<int32_t>((word >> 12) & 0xF);
  return STATUS_OK;
}

StatusCode MicroScanSettings::WriteShiftOffsets(device_io::Device* comm, const int32_t in[2]) {
  // The cast turns a negative offset into a huge number, so one comparison refuses both ends of
  // the range.
  if (static_cast<uint32_t>(in[0]) > 15 || static_cast<uint32_t>(in[1]) > 15) return ERR_INVALID_PARAM_VALUE;
  AccessLevelGuard access(comm);
  StatusCode code = access.Raise(4);
  if (code != STATUS_OK) return code;
  if ((code = HasScanTable(comm)) != STATUS_OK) return code;
  // The word has the layout of a table entry, with each value derived from its index. Offsets 2
  // and 3 at 100 units per pixel give 200 and 300, packed as 0x20C8312C.
  const uint32_t x = static_cast<uint32_t>(in[0] * unitsPerPixel[0]);
  const uint32_t y = static_cast<uint32_t>(in[1] * unitsPerPixel[1]);
  if (x > 4095 || y > 4095) return ERR_INVALID_PARAM_VALUE;
  const uint32_t word = (static_cast<uint32_t>(in[0]) << 28) | ((x & 0xFFF) << 16) |
                        ((static_cast<uint32_t>(in[1]) & 0xF) << 12) | (y & 0xFFF);
  if ((code = part_command::Send(comm, part_command::Format("shi %lx", static_cast<unsigned long>(word)))) !=
      STATUS_OK)
    return code;
  return access.Lower();
}

StatusCode MicroScanSettings::GetAdjustmentDate(device_io::Device* comm, struct tm* out) {
  AccessLevelGuard access(comm);
  StatusCode code = access.Raise(1);
  if (code != STATUS_OK) return code;
  if ((code = HasScanTable(comm)) != STATUS_OK) return code;
  std::string text;
  if ((code = part_command::SendText(comm, "gkd", &text)) != STATUS_OK) return code;
  if ((code = access.Lower()) != STATUS_OK) return code;
  *out = StringToDate(text);
  return STATUS_OK;
}

// Returns null while no positions are kept. Otherwise the grid is newly allocated and no pointer
// to it is held here, so the caller has to take care of its release. It is built with zero
// offsets, not with defaultShiftOffsets.
MicroScanGrid* MicroScanSettings::MakeScanGrid(bool mirrorX, bool mirrorY) const {
  if (scanPositions.empty()) return nullptr;
  std::vector<uint64_t> positions;
  for (const auto& p : scanPositions) positions.push_back(MicroScanGrid::PackPosition(p.first, p.second));
  const int32_t zero[2] = {0, 0};
  return new MicroScanGrid(positions, grid, mirrorX, mirrorY, zero);
}

}  // namespace ORVA
