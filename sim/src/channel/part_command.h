#pragma once
// What the channel-part command sets share: binding a handler to the models whose channels name
// the command, level checks, the masking of store guards, and number parsing.
#include <cstdint>
#include <string>
#include <vector>

#include "sim/channel_parts.h"
#include "sim/command_table.h"
#include "sim/scanner_context.h"

namespace sim {
namespace channel_commands {

using Handler = std::function<CommandResult(ScannerContext&, const std::string& argument)>;

// A model without the command refuses it as any firmware refuses an unknown command.
CommandResult Unknown();
CommandResult NeedsLevel(ScannerContext& s, int level, const Handler& run, const std::string& argument);
// The entry of a command that only models whose parts say so answer.
CommandEntry Bound(const std::string& name, bool (*has)(const ChannelPartsModel&), Handler run);
// Every store guard in the argument becomes "****".
std::string MaskGuards(const std::string& argument);
bool IsGuard(const std::string& text, int which);  // 0 illumination, 1 shutter, 2 camera
uint32_t GuardValue(int which);

// Hexadecimal words separated by single blanks, every one 1 to 8 digits.
bool ParseHexWords(const std::string& text, std::vector<uint32_t>* words);

}  // namespace channel_commands

void AddLineAnalyzerCommands(CommandTable& table);
void AddOpticsCommands(CommandTable& table);
void AddCameraCommands(CommandTable& table);
void AddLutCommands(CommandTable& table);
void AddScanTableCommands(CommandTable& table);

}  // namespace sim
