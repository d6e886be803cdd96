// The TFT display's firmware: on and off, the busy query, text queries and the 64-bit drawing
// instructions, decoded into what the display shows; and "tsi 1", which switches the bitmap
// display on.
#include <cstdio>

#include "../device/stored_words.h"
#include "sim/command_table.h"
#include "sim/scanner_context.h"

namespace sim {
namespace {

// A closed list keeps the display busy for this many busy queries.
constexpr uint32_t kBusyAfterList = 1;

std::string format(const char* f, uint32_t a, uint32_t b = 0) {
  char text[48];
  std::snprintf(text, sizeof text, f, a, b);
  return text;
}

std::string decode(uint32_t low, uint32_t high) {
  const uint32_t op = low & 0xFF, operand = low >> 8;
  switch (op) {
    case 0x38:
      return operand == 2 ? "open frame A" : operand == 3 ? "open frame B" : "open";
    case 0x39:
      if (operand == 0x40) return "close blank";
      if ((operand & 0xFF00) == 0x0D00) return "close frames differ";
      return operand == 2 ? "close frames" : "close";
    case 0x3A:
      return "clear";
    case 0x3B:
      return "blank";
    case 0x20:
      return format("fill %06x", operand);
    case 0x30:
      return format("symbol %x", operand);
    case 0x81:
      return format("screen %x", operand);
    case 0x82:
      return format("fields %x %08x", operand, high);
    default:
      return format("unknown %08x %08x", low, high);
  }
}

CommandResult instruction(ScannerContext& s, uint32_t low, uint32_t high) {
  TftDisplay& d = s.ui.tft;
  std::string text = decode(low, high);
  d.log.push_back(text);
  const uint32_t op = low & 0xFF;
  if (op == 0x38) {
    d.listOpen = true;
    d.list.clear();
  } else if (op == 0x39) {
    d.shown = d.list;
    d.list.clear();
    d.listOpen = false;
    d.busyAnswers = kBusyAfterList;
  } else {
    if (op == 0x81) d.screen = static_cast<int>(low >> 8);
    d.list.push_back(text);
    // Updates outside a list (screen fields, fixed screens) show at once.
    if (!d.listOpen) d.shown = {text};
  }
  return CommandResult{};
}

CommandResult tft(ScannerContext& s, const std::string& argument) {
  TftDisplay& d = s.ui.tft;
  uint32_t low = 0, high = 0;
  if (ParseHexPair(argument, &low, &high)) return instruction(s, low, high);
  uint32_t value = 0;
  if (!ParseHex32(argument, &value)) return Refuse("bad display command");
  if (argument.size() == 8) return Answer(format("query %x", value >> 8));  // identifier, then ff
  switch (value) {
    case 0x00:
    case 0x01:
      d.on = value == 1;
      return CommandResult{};
    case 0x80: {
      uint32_t busy = d.busyAnswers;
      if (d.busyAnswers) --d.busyAnswers;
      return Answer(format("%u 0", busy));
    }
    case 0x12:
      return Answer("1");
    default:
      return Refuse("bad display command");
  }
}

CommandResult bitmapOn(ScannerContext& s, const std::string& argument) {
  if (argument != "1" && argument != "0") return Refuse("bad display switch");
  s.ui.bitmapOn = argument == "1";
  return CommandResult{};
}

}  // namespace

void AddDisplayCommands(CommandTable& table) {
  table.Add({"tft", false, tft});
  table.Add({"tsi", false, bitmapOn});
}

}  // namespace sim
