#pragma once
// DevMonRule: one section of a "*.winrules" file beside the service; it names devices (by
// substrings of the hardware-id segment of their path), a device interface class and a program
// in the service's folder with two arguments.
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/guid.h"

namespace monitor_service {

struct DevMonRule {
  std::u16string vid;
  std::u16string pid;
  std::string guid;
  std::u16string run;
  std::u16string arg1;
  std::u16string arg2;

  // True when the path's hardware-id segment contains vid and pid, compared in upper case.
  static bool Matches(const std::u16string& devicePath, const DevMonRule& rule);
};

struct RulesParseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Rules of one file's text, one per top-level entry, in file order. Throws RulesParseError.
std::vector<DevMonRule> ParseRules(const std::string& text);

// "*.winrules" files of a folder, full paths in name order.
std::vector<std::string> ListRulesFiles(const std::string& folder);

// True when arg1 is exactly "$devicePath".
bool isDevicePathPlaceholder(const std::u16string& arg1);

// The rule's class, when its guid is a well-formed registry GUID.
bool RuleClass(const DevMonRule& rule, platform::GuidBytes& out);

// The program and arguments for a rule and a device: the folder (with its trailing separator)
// + run, the argument ($devicePath or arg1), then arg2's blank-separated words, which is what the
// command line "\"prog\" \"arg\" arg2" gives. False, with the reason, for a rule that must not
// run: run not a plain file name, or a quotation mark in the path or an argument.
bool RuleCommandArguments(const DevMonRule& rule, const std::string& serviceFolder,
                          const std::u16string& devicePath, std::vector<std::string>& argv,
                          std::string& reason);

// The command line text of that call, for the log.
std::u16string RuleCommandLine(const DevMonRule& rule, const std::u16string& serviceFolder,
                               const std::u16string& devicePath);

}  // namespace monitor_service
