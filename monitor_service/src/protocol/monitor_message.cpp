/*
 * Builds and reads the text messages exchanged between clients and the service. Each message
 * starts with one letter and a blank, followed by its fields. For commands, ParseCommand takes off
 * the letter, then ParseConnectArgument or SplitClientAndClass breaks up the remaining argument.
 * The builders join their fields without checking them, so a blank inside a client id would shift
 * the split.
 */
#include "monitor_service/monitor_message.h"

namespace monitor_service {

const std::u16string MonitorMessage::kStatusOk = u"s ok";
const std::u16string MonitorMessage::kStatusErr = u"s err";

std::u16string MonitorMessage::Connect(const std::u16string& clientId) {
  return u"c 1 " + clientId;
}
std::u16string MonitorMessage::Disconnect(const std::u16string& clientId) {
  return u"d " + clientId;
}
std::u16string MonitorMessage::RegisterClass(const std::u16string& clientId,
                                             const std::u16string& classText) {
  return u"r " + clientId + u" " + classText;
}
std::u16string MonitorMessage::UnregisterClass(const std::u16string& clientId,
                                               const std::u16string& classText) {
  return u"u " + clientId + u" " + classText;
}
std::u16string MonitorMessage::PipeName(const std::u16string& pipeName) {
  return u"p " + pipeName;
}
std::u16string MonitorMessage::Arrival(const std::u16string& classText, const std::u16string& path) {
  return u"a " + classText + u" " + path;
}
// Shares the letter r with RegisterClass; the two are told apart by direction, since this one is a
// notification to a client and that one a command.
std::u16string MonitorMessage::Removal(const std::u16string& classText, const std::u16string& path) {
  return u"r " + classText + u" " + path;
}
// The two filler words give power messages the same three fields as arrivals and removals.
std::u16string MonitorMessage::Suspend() {
  return u"s unused unused";
}
std::u16string MonitorMessage::Resume() {
  return u"w unused unused";
}

// Accepts only the four command letters, then a blank and at least one more character. "c 1 abc"
// gives letter c and argument "1 abc", while "d " fails. On false, out is left untouched.
bool ParseCommand(const std::u16string& message, Command& out) {
  if (message.size() < 2) return false;
  char16_t letter = message[0];
  if (letter != u'c' && letter != u'd' && letter != u'r' && letter != u'u') return false;
  if (message[1] != u' ') return false;
  if (message.size() == 2) return false;
  out.letter = letter;
  out.argument = message.substr(2);
  return true;
}

bool ParseConnectArgument(const std::u16string& argument, std::u16string& clientId) {
  // An unsigned decimal number (as a C library number reader takes it: leading blanks, an
  // optional sign), which must be 1 and be followed directly by a blank.
  std::size_t i = 0;
  while (i < argument.size() && (argument[i] == u' ' || argument[i] == u'\t')) ++i;
  if (i < argument.size() && argument[i] == u'+') ++i;
  std::size_t digits = i;
  unsigned long long value = 0;
  bool overflow = false;
  while (i < argument.size() && argument[i] >= u'0' && argument[i] <= u'9') {
    // The flag stays set once raised, so later digits may wrap the unsigned value without a long
    // number passing as version 1.
    if (value > 100000000ULL) overflow = true;
    value = value * 10 + (argument[i] - u'0');
    ++i;
  }
  // Compares the number, not its spelling: "1 abc", "+1 abc" and "01 abc" all give the id abc,
  // while "2 abc" and "1abc" fail.
  if (i == digits || overflow || value != kProtocolVersion) return false;
  if (i >= argument.size() || argument[i] != u' ') return false;
  clientId = argument.substr(i + 1);
  return true;
}

// Splits at the first blank, so later blanks stay in the class text, which may also be empty. An
// argument with no blank, or one that starts with a blank, is refused and leaves both outputs as
// they were.
bool SplitClientAndClass(const std::u16string& argument, std::u16string& clientId,
                         std::u16string& classText) {
  auto blank = argument.find(u' ');
  if (blank == std::u16string::npos || blank == 0) return false;
  clientId = argument.substr(0, blank);
  classText = argument.substr(blank + 1);
  return true;
}

}  // namespace monitor_service
