/*
 * Maps command names to handlers, splits command text into name and argument, and masks arguments
 * for the log. The command groups fill the one shared table on its first use; after that it is
 * constant, so lookups need no lock.
 */
#include "sim/command_table.h"

#include <stdexcept>

namespace sim {

CommandResult Refuse(const std::string& reason) {
  CommandResult r;
  r.answer = "#ERR " + reason;
  r.status = kStatusRefused;
  return r;
}

void SplitCommand(const std::string& text, std::string* name, std::string* argument) {
  // A colon command has a two-character name and needs no blank: ":A12" splits into ":A" and "12".
  // Other text splits at its first blank, so "kpw 10 2A" gives "kpw" and "10 2A".
  if (text.size() >= 2 && text[0] == ':') {
    *name = text.substr(0, 2);
    *argument = text.substr(2);
    return;
  }
  size_t blank = text.find(' ');
  *name = text.substr(0, blank);
  *argument = blank == std::string::npos ? std::string() : text.substr(blank + 1);
}

void CommandTable::Add(CommandEntry entry) {
  // The name is copied first because the entry is moved away in the same call that uses it as the
  // key.
  std::string name = entry.name;
  if (!entries_.emplace(name, std::move(entry)).second)
    throw std::logic_error("CommandTable::Add(): command given twice: " + name);
}

// Lets a second handler take over part of a name's arguments: the predicate is asked on each call,
// and the earlier handler gets what it declines. When the name is new the predicate is dropped and
// the handler answers everything, so the order of registration matters.
void CommandTable::AddShared(CommandEntry entry,
                             std::function<bool(ScannerContext&, const std::string&)> answers) {
  auto it = entries_.find(entry.name);
  if (it == entries_.end()) {
    Add(std::move(entry));
    return;
  }
  auto earlier = std::move(it->second.run);
  auto mine = std::move(entry.run);
  entry.run = [earlier, mine, answers](ScannerContext& s, const std::string& argument) {
    return answers(s, argument) ? mine(s, argument) : earlier(s, argument);
  };
  // The masking fields now come from the later entry, for both handlers.
  it->second = std::move(entry);
}

const CommandEntry* CommandTable::Find(const std::string& name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

std::string CommandTable::Masked(const std::string& text) const {
  std::string name, argument;
  SplitCommand(text, &name, &argument);
  const CommandEntry* e = Find(name);
  if (e && e->secretArgument && !argument.empty()) return name + " ***";
  if (e && e->maskArgument && !argument.empty()) return name + " " + e->maskArgument(argument);
  // Keeps the text up to the second colon: for a binary command ":W", ":W10:4:xyz" is logged as
  // ":W10:4: <data>".
  if (e && e->binaryData) {
    size_t first = argument.find(':');
    size_t second = first == std::string::npos ? first : argument.find(':', first + 1);
    if (second != std::string::npos) return name + argument.substr(0, second + 1) + " <data>";
  }
  return text;
}

const CommandTable& FirmwareCommands() {
  static const CommandTable table = [] {
    CommandTable t;
    AddIdentityCommands(t);
    AddImageCommands(t);
    AddDeviceCommands(t);
    AddMemoryCommands(t);
    AddFlashCommands(t);
    AddModeCommands(t);
    AddChannelPartCommands(t);
    AddCameraModeCommands(t);
    AddCorrectionCommands(t);
    AddCorrectionImageCommands(t);
    AddIlluminationControlCommands(t);
    AddBeeperCommands(t);
    AddCounterCommands(t);
    AddLedCommands(t);
    AddDisplayCommands(t);
    AddInputCommands(t);
    return t;
  }();
  return table;
}

}  // namespace sim
