/*
 * Gives the host name up to its first dot as the computer name, with a non-empty
 * ORVA_COMPUTER_NAME taking the place of the system's host name.
 */
#include "platform/computer_name.h"

#include <limits.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

bool ComputerNameFromHostName(const std::string& hostName, std::string* name) {
  std::string first = hostName.substr(0, hostName.find('.'));
  // A part that is too long is refused, not cut.
  if (first.empty() || first.size() > kMaxComputerNameLength) return false;
  if (name) *name = first;
  return true;
}

bool GetComputerName(std::string* name) {
  const char* forced = std::getenv("ORVA_COMPUTER_NAME");
  if (forced && *forced) return ComputerNameFromHostName(forced, name);
  char buf[HOST_NAME_MAX + 1] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return false;
  return ComputerNameFromHostName(buf, name);
}

}  // namespace platform
