#pragma once
// This computer's name, as short names go: the host name up to its first point, at most 15
// characters. ORVA_COMPUTER_NAME, when set, takes the place of the host name.
#include <cstddef>
#include <string>

namespace platform {

constexpr size_t kMaxComputerNameLength = 15;

// False (name untouched) when the name is empty or longer than 15 characters.
bool GetComputerName(std::string* name);

// The rule on its own: the first label of hostName, when 1 to 15 characters long.
bool ComputerNameFromHostName(const std::string& hostName, std::string* name);

}  // namespace platform
