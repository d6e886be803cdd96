/*
 * Splits mailslot paths into host and name and chooses the UDP port used for remote ones.
 */
#include <cstdlib>
#include <string>

#include "platform/mailslot.h"

namespace platform {

// "\\.\MAILSLOT\a\b" gives host "." and name "a\b": the fixed word ignores case and the name may
// hold further backslashes. The outputs are written only on success and may be null.
bool ParseMailslotPath(const std::string& path, std::string* host, std::string* name) {
  if (path.size() < 3 || path[0] != '\\' || path[1] != '\\') return false;
  size_t hostEnd = path.find('\\', 2);
  if (hostEnd == std::string::npos || hostEnd == 2) return false;
  static const char kWord[] = "mailslot";
  size_t wordEnd = path.find('\\', hostEnd + 1);
  if (wordEnd == std::string::npos) return false;
  std::string word = path.substr(hostEnd + 1, wordEnd - hostEnd - 1);
  if (word.size() != sizeof kWord - 1) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kWord[i]) return false;
  }
  std::string n = path.substr(wordEnd + 1);
  if (n.empty()) return false;
  if (host) *host = path.substr(2, hostEnd - 2);
  if (name) *name = n;
  return true;
}

uint16_t MailslotUdpPort() {
  const char* v = std::getenv("ORVA_MAILSLOT_PORT");
  if (v && *v) {
    char* end = nullptr;
    long p = std::strtol(v, &end, 10);
    // The whole value must be a number in range, so "12x", "0" and "70000" fall back to the
    // default.
    if (end && *end == '\0' && p >= 1 && p <= 65535) return static_cast<uint16_t>(p);
  }
  return 20548;
}

}  // namespace platform
