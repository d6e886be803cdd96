/*
 * Finds rule files, turns their INI text into device rules, and turns a rule into the command it
 * asks for. Each INI section becomes one DevMonRule, which Matches tests against a device path.
 * RuleCommandArguments checks the rule and builds an argument vector, while RuleCommandLine joins
 * the same fields into one quoted string. No state is kept between calls.
 */
#include "monitor_service/dev_mon_rule.h"

#include <algorithm>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <filesystem>
#include <sstream>

#include "monitor_service/monitor_message.h"

namespace monitor_service {
namespace {

std::u16string upper(std::u16string s) {
  for (auto& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return s;
}

// "\\?\usb#vid_7a2e&pid_0103#serial#{class}": the second '#'-separated segment.
std::u16string hardwareIdSegment(const std::u16string& path) {
  auto first = path.find(u'#');
  if (first == std::u16string::npos) return {};
  auto second = path.find(u'#', first + 1);
  // For the path above, the marks stand at 7 and 25, so 17 characters from index 8 are taken:
  // vid_7a2e&pid_0103. Without a second mark the rest of the path is taken.
  return path.substr(first + 1, second == std::u16string::npos ? std::u16string::npos : second - first - 1);
}

bool hasQuote(const std::u16string& s) {
  return s.find(u'"') != std::u16string::npos;
}

}  // namespace

// Both values are looked for as substrings anywhere in the segment, with ASCII case ignored; an
// empty vid or pid is found in any segment and so restricts nothing.
bool DevMonRule::Matches(const std::u16string& devicePath, const DevMonRule& rule) {
  std::u16string id = upper(hardwareIdSegment(devicePath));
  return id.find(upper(rule.vid)) != std::u16string::npos && id.find(upper(rule.pid)) != std::u16string::npos;
}

std::vector<DevMonRule> ParseRules(const std::string& text) {
  boost::property_tree::ptree tree;
  std::istringstream in(text);
  try {
    boost::property_tree::read_ini(in, tree);
  } catch (const boost::property_tree::ptree_error& e) {
    throw RulesParseError(e.what());
  }
  std::vector<DevMonRule> rules;
  for (const auto& entry : tree) {
    const auto& section = entry.second;
    auto get = [&](const char* key) {
      // A missing key gives an empty string, not an error.
      auto child = section.get_child_optional(boost::property_tree::ptree::path_type(key, '\0'));
      return child ? child->data() : std::string();
    };
    DevMonRule r;
    r.vid = Widen(get("vid"));
    r.pid = Widen(get("pid"));
    r.guid = get("guid");
    r.run = Widen(get("run"));
    r.arg1 = Widen(get("arg1"));
    r.arg2 = Widen(get("arg2"));
    rules.push_back(std::move(r));
  }
  return rules;
}

std::vector<std::string> ListRulesFiles(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    const std::string ext = ".winrules";
    if (name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
      files.push_back(e.path().string());
  }
  // Directory iteration has no specified order; sorting makes the result repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

bool isDevicePathPlaceholder(const std::u16string& arg1) {
  return arg1 == u"$devicePath";
}

bool RuleClass(const DevMonRule& rule, platform::GuidBytes& out) {
  return platform::GuidFromString(rule.guid, out);
}

bool RuleCommandArguments(const DevMonRule& rule, const std::string& serviceFolder,
                          const std::u16string& devicePath, std::vector<std::string>& argv,
                          std::string& reason) {
  const std::u16string& run = rule.run;
  if (run.empty() || run == u"." || run == u".." || run.find(u'/') != std::u16string::npos ||
      run.find(u'\\') != std::u16string::npos || run.find(u'\0') != std::u16string::npos) {
    reason = "run is not a file name in the service folder";
    return false;
  }
  const std::u16string& argument = isDevicePathPlaceholder(rule.arg1) ? devicePath : rule.arg1;
  // RuleCommandLine puts quotation marks around the program and first argument, so one inside them
  // would end the quoting early.
  if (hasQuote(run) || hasQuote(argument) || hasQuote(rule.arg2) ||
      serviceFolder.find('"') != std::string::npos) {
    reason = "a quotation mark in the program path or an argument";
    return false;
  }
  argv.clear();
  // No separator is added, so serviceFolder must already end with one.
  argv.push_back(serviceFolder + ToUtf8(run));
  // Stays one argument even when it holds blanks or is empty, unlike arg2.
  argv.push_back(ToUtf8(argument));
  std::u16string word;
  // The added blank flushes the last word; "-a  b" gives "-a" and "b", as empty words are dropped.
  for (char16_t c : rule.arg2 + u" ") {
    if (c == u' ' || c == u'\t') {
      if (!word.empty()) argv.push_back(ToUtf8(word));
      word.clear();
    } else {
      word += c;
    }
  }
  return true;
}

std::u16string RuleCommandLine(const DevMonRule& rule, const std::u16string& serviceFolder,
                               const std::u16string& devicePath) {
  const std::u16string& argument = isDevicePathPlaceholder(rule.arg1) ? devicePath : rule.arg1;
  return u"\"" + serviceFolder + rule.run + u"\" \"" + argument + u"\" " + rule.arg2;
}

}  // namespace monitor_service
