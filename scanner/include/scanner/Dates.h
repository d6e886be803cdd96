#pragma once
// Dates as the scanner stores and answers them.
#include <ctime>
#include <string>

namespace ORVA {

// The 10-digit text yyyymmddhh of a date, and back (1 January 1971 when it cannot be one).
std::string DateToString(const struct tm& date);
struct tm StringToDate(const std::string& text);

}  // namespace ORVA
