/*
 * Follows a device rule from file text to the command it starts. ParseRules turns sections into
 * DevMonRule records, Matches tests one against a device path, and RuleCommandArguments and
 * RuleCommandLine build the same command as an argument list and as a single string. Refusals are
 * tested as closely as successes.
 */
#include <gtest/gtest.h>

#include "monitor_service/dev_mon_rule.h"
#include "monitor_service/monitor_message.h"

namespace monitor_service {

namespace {
// Segments are separated by '#': hardware ids, serial number, then class GUID. The matching test
// relies on each holding text the others lack.
const std::u16string kPath = u"\\\\?\\usb#vid_1234&pid_0103#sn42#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
}

TEST(Rules, FileTextToRules) {
  auto rules = ParseRules(
      "; scanners\n"
      "[first]\n"
      "vid=VID_1234\n"
      "guid={a5dcbf10-6530-11d2-901f-00c04fb951ed}\n"
      "run=tool\n"
      "arg1=$devicePath\n"
      "arg2=-q\n"
      "other=ignored\n"
      "[second]\n"
      "pid=PID_0103\n"
      "Run=not-the-key\n");
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].vid, u"VID_1234");
  EXPECT_EQ(rules[0].pid, u"");
  EXPECT_EQ(rules[0].guid, "{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
  EXPECT_EQ(rules[0].run, u"tool");
  EXPECT_EQ(rules[0].arg1, u"$devicePath");
  EXPECT_EQ(rules[0].arg2, u"-q");
  EXPECT_EQ(rules[1].pid, u"PID_0103");
  EXPECT_EQ(rules[1].run, u"");  // keys are case-sensitive
}

TEST(Rules, BadFilesAreRefused) {
  for (const char* text :
       {"[a]\nthis line has no equals sign\n", "[a]\nvid=1\n[a]\nvid=2\n", "[a]\nvid=1\nvid=2\n"})
    EXPECT_THROW(ParseRules(text), RulesParseError) << text;
  // Empty text is a valid file with no rules, unlike the malformed and duplicate entries above.
  EXPECT_TRUE(ParseRules("").empty());
}

TEST(Rules, MatchingInTheHardwareIdSegment) {
  struct Case {
    std::u16string vid, pid;
    bool match;
  } cases[] = {
      {u"VID_1234", u"", true},  {u"vid_1234", u"PID_0103", true},
      {u"", u"", true},          {u"VID_9999", u"", false},
      {u"SN42", u"", false},  // the serial segment does not count
      {u"A5DCBF10", u"", false},
  };
  for (const auto& c : cases) {
    DevMonRule r;
    r.vid = c.vid;
    r.pid = c.pid;
    // An empty field matches any device and case is ignored, so a rule with both fields empty
    // matches every path.
    EXPECT_EQ(DevMonRule::Matches(kPath, r), c.match) << Narrow(c.vid) << "/" << Narrow(c.pid);
  }
}

TEST(Rules, CommandArguments) {
  DevMonRule r;
  r.run = u"tool.exe";
  r.arg1 = u"$devicePath";
  r.arg2 = u"-q";
  std::vector<std::string> argv;
  std::string reason;
  ASSERT_TRUE(RuleCommandArguments(r, "/svc/", u"P", argv, reason));
  EXPECT_EQ(argv, (std::vector<std::string>{"/svc/tool.exe", "P", "-q"}));
  // The single string quotes the program and arg1 but appends arg2 as it stands, which is why an
  // empty arg2 leaves a trailing space further down.
  EXPECT_EQ(RuleCommandLine(r, u"C:\\svc\\", u"P"), u"\"C:\\svc\\tool.exe\" \"P\" -q");

  r.arg1 = u"$DevicePath";  // only the exact word stands for the path
  r.arg2 = u"";
  // argv still holds three entries from the first call, so the comparison also requires the old
  // contents to be replaced.
  ASSERT_TRUE(RuleCommandArguments(r, "/svc/", u"P", argv, reason));
  EXPECT_EQ(argv, (std::vector<std::string>{"/svc/tool.exe", "$DevicePath"}));
  EXPECT_EQ(RuleCommandLine(r, u"/svc/", u"P"), u"\"/svc/tool.exe\" \"$DevicePath\" ");

  r.arg2 = u"-a  -b";
  ASSERT_TRUE(RuleCommandArguments(r, "/svc/", u"P", argv, reason));
  // arg2 is split at spaces, and the double space must not yield an empty argument between the
  // two.
  EXPECT_EQ(argv, (std::vector<std::string>{"/svc/tool.exe", "$DevicePath", "-a", "-b"}));
}

TEST(Rules, CommandsThatMustNotRun) {
  struct Case {
    std::u16string run, arg1, path;
  } cases[] = {
      {u"../bin/sh", u"x", u"P"}, {u"/bin/sh", u"x", u"P"}, {u"sub\\tool", u"x", u"P"},
      {u"..", u"x", u"P"},        {u"", u"x", u"P"},        {u"tool", u"$devicePath", u"P\" -evil \""},
      {u"tool", u"a\"b", u"P"},
  };
  for (const auto& c : cases) {
    DevMonRule r;
    r.run = c.run;
    r.arg1 = c.arg1;
    std::vector<std::string> argv;
    std::string reason;
    // The program must be a bare file name. A quote in arg1 or the path is refused because it
    // would end the quoted argument early: P" -evil " inside quotes would read as "P" -evil "",
    // adding an argument.
    EXPECT_FALSE(RuleCommandArguments(r, "/svc/", c.path, argv, reason)) << Narrow(c.run);
    EXPECT_FALSE(reason.empty());
  }
}

TEST(Rules, RuleClassNeedsAWellFormedGuid) {
  DevMonRule r;
  platform::GuidBytes g;
  r.guid = "{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
  EXPECT_TRUE(RuleClass(r, g));
  for (const char* bad :
       {"", "a5dcbf10-6530-11d2-901f-00c04fb951ed", "{a5dcbf10-6530-11d2-901f-00c04fb951e}", "{zzz}"}) {
    r.guid = bad;
    // Braces are required and the last group needs twelve digits; the third text has eleven. The
    // empty text is what a rule without a guid key holds.
    EXPECT_FALSE(RuleClass(r, g)) << bad;
  }
}

}  // namespace monitor_service
