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
  size_t blank = text.find(' ');
  *name = text.substr(0, blank);
  *argument = blank == std::string::npos ? std::string() : text.substr(blank + 1);
}

void CommandTable::Add(CommandEntry entry) {
  std::string name = entry.name;
  if (!entries_.emplace(name, std::move(entry)).second)
    throw std::logic_error("CommandTable::Add(): command given twice: " + name);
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
  return text;
}

const CommandTable& FirmwareCommands() {
  static const CommandTable table = [] {
    CommandTable t;
    AddIdentityCommands(t);
    AddImageCommands(t);
    return t;
  }();
  return table;
}

}  // namespace sim
