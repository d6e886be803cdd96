#pragma once
// Word maps (32-bit address or register to 32-bit value) kept as one block of the state file,
// and the small parsers the device command sets share.
#include <cstdint>
#include <map>
#include <string>

#include "sim/command_table.h"
#include "sim/state_file.h"

namespace sim {

using WordMap = std::map<uint32_t, uint32_t>;

WordMap LoadWords(const StateFile& state, const std::string& key);
bool StoreWord(StateFile& state, const std::string& key, uint32_t address, uint32_t value);

// One hexadecimal number of 1 to 8 digits filling the whole text.
bool ParseHex32(const std::string& text, uint32_t* value);
// "A B": two such numbers separated by one blank.
bool ParseHexPair(const std::string& text, uint32_t* first, uint32_t* second);

std::string Hex(uint32_t value);  // "%x"
CommandResult Answer(const std::string& text);

}  // namespace sim
