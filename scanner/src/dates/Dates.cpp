/*
 * Converts between struct tm and a text of year, month, day and hour, and falls back to 1 January
 * 1971 when the text gives no time from 1970 to 3000.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "scanner/Dates.h"

namespace ORVA {
namespace {

// Missing or non-numeric digits count as 0, so a short text is no error here.
int digits(const std::string& text, size_t from, size_t count) {
  std::string part = from < text.size() ? text.substr(from, count) : std::string();
  return std::atoi(part.c_str());
}

}  // namespace

std::string DateToString(const struct tm& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%d%02d%02d%02d", date.tm_year + 1900, date.tm_mon + 1, date.tm_mday,
                date.tm_hour);
  return text;
}

struct tm StringToDate(const std::string& input) {
  std::string text = input.substr(0, 10);
  struct tm date;
  std::memset(&date, 0, sizeof date);
  date.tm_year = digits(text, 0, 4) - 1900;
  date.tm_mon = digits(text, 4, 2) - 1;
  date.tm_mday = digits(text, 6, 2);
  date.tm_hour = digits(text, 8, 2);
  date.tm_isdst = -1;
  // mktime rewrites its argument and rolls excess days over: "2023023005" becomes 2 March 2023,
  // 05:00.
  struct tm normalised = date;
  time_t t = std::mktime(&normalised);
  // The calendar range of the system this mirrors: 1970 to 3000.
  bool ok = t != static_cast<time_t>(-1) && normalised.tm_year >= 70 && normalised.tm_year <= 1100;
  if (ok) {
    struct tm local;
    if (localtime_r(&t, &local)) return local;
  }
  std::memset(&date, 0, sizeof date);
  date.tm_year = 71;
  date.tm_mday = 1;
  return date;
}

}  // namespace ORVA
