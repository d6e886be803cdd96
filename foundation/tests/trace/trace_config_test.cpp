/*
 * Checks how CInitTTrace gives a channel its name, host and level mask from TTrace.ini. The
 * user's, the common and the Windows location are tried in that order, and the first file found is
 * used alone: the section named like the category supplies FILTER, [GENERAL] supplies HOST, and
 * missing or unusable values leave the defaults. The outcome of the search is sent on a
 * short-lived channel called CInitTTrace before the configured channel opens, so tests with a
 * viewer meet those messages first.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "foundation/CInitTTrace.h"
#include "foundation/ScopeTimer.h"
#include "foundation/TraceChannel.h"
#include "orva_test/env.h"
#include "orva_test/one_case_per_process.h"
#include "platform/module_path.h"
#include "viewer.h"

namespace {

// Only the first configuration of a process that finds a file says so on its record.
[[maybe_unused]] const bool kOneCase =
    orva_test::OneCasePerProcess("the record of the file found is sent once per process");

namespace fs = std::filesystem;
using ftest::Viewer;
using ftest::WithoutTimeStamp;

std::string UserIni() {
  // XDG_CONFIG_HOME must be set, as a std::string cannot be built from a null pointer.
  return std::string(std::getenv("XDG_CONFIG_HOME")) + "/Velmora/TTrace.ini";
}
std::string CommonIni() {
  return orva_test::TestDir() + "/etc/xdg/Velmora/TTrace.ini";
}
std::string WindowsIni() {
  const std::string dir = orva_test::SubDir("windows");
  // Calling this also points ORVA_WINDOWS_DIR at the test folder, so the Windows location exists
  // for a test only after this call.
  setenv("ORVA_WINDOWS_DIR", dir.c_str(), 1);
  return dir + "/TTrace.ini";
}

void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  // The temporary stream closes at the end of the statement, so the text is complete on disk
  // before a configuration reads it.
  std::ofstream(path, std::ios::trunc) << text;
}

uint8_t MaskFor(const std::string& category, uint8_t defaultMask) {
  // A new channel for every call, because an open channel would refuse new settings and keep its
  // old mask.
  TraceChannel ch;
  CInitTTrace::ConfigureChannel(ch, category, "", "", defaultMask);
  return ch.GetLevelMask();
}

TEST(CInitTTrace, WithoutAFileEveryChannelGetsItsDefault) {
  Viewer v;
  TraceChannel a;
  // With an empty name the category becomes the channel's name, and an empty host becomes ".".
  CInitTTrace(a, "OrvaDevice", "", "", 107);
  EXPECT_EQ(a.GetLevelMask(), 107);
  EXPECT_EQ(a.GetName(), u"OrvaDevice");
  EXPECT_EQ(a.GetHost(), u".");
  // The configuration's own record, on a temporary channel "CInitTTrace".
  EXPECT_EQ(v.Next(), ftest::kSync);
  EXPECT_EQ(v.Next(), ftest::kSync);
  EXPECT_EQ(WithoutTimeStamp(v.Next()), u"<ts> CInitTTrace /CONNECT");
  EXPECT_EQ(WithoutTimeStamp(v.Next()), u"<ts> CInitTTrace INI file was not found: TTrace.ini");
  EXPECT_EQ(WithoutTimeStamp(v.Next()), u"<ts> CInitTTrace /DISCONNECT");
  EXPECT_EQ(v.Next(), ftest::kSync);
  EXPECT_EQ(v.Next(), ftest::kSync);
  EXPECT_EQ(WithoutTimeStamp(v.Next()), u"<ts> OrvaDevice /CONNECT");

  TraceChannel b;
  CInitTTrace::ConfigureChannel(b, "DefectPixel", "DogEarCorr", "", 0);  // told at every configuration
  // A name that is given takes precedence over the category, which then only selects the section.
  EXPECT_EQ(b.GetName(), u"DogEarCorr");
  EXPECT_EQ(b.GetLevelMask(), 0);
  // Skips the two synchronisation lines and the /CONNECT of the temporary channel.
  v.Next();
  v.Next();
  v.Next();
  EXPECT_EQ(WithoutTimeStamp(v.Next()), u"<ts> CInitTTrace INI file was not found: TTrace.ini");
}

TEST(CInitTTrace, FilterKeysGiveTheMaskOnlyAsDecimal0To255) {
  Write(UserIni(),
        "[GENERAL]\nHOST=.\n"
        "[ImgProcessing]\nFILTER=255\n"
        "[Hex]\nFILTER=0x10\n"
        "[TooBig]\nFILTER=256\n"
        "[Blanks]\nFILTER=  17  \n"
        "[Negative]\nFILTER=-1\n"
        "[Trailing]\nFILTER=12abc\n"
        "[Empty]\nFILTER=\n"
        "[Zero]\nFILTER=0\n"
        "[FingerRoll]\nFILTER=8\n"
        "[OtherKey]\nLEVEL=255\n");
  // Blanks around the number are allowed, while hex, signs, trailing letters, 256 and an empty
  // value leave the default. 0 is a valid mask and replaces the default 107. Section names are
  // case-sensitive, so "imgprocessing" does not find its 255.
  const struct {
    const char* category;
    uint8_t defaultMask;
    uint8_t expected;
  } cases[] = {
      {"ImgProcessing", 0, 255}, {"Hex", 0, 0},          {"TooBig", 83, 83},   {"Blanks", 0, 17},
      {"Negative", 83, 83},      {"Trailing", 107, 107}, {"Empty", 83, 83},    {"Zero", 107, 0},
      {"FingerRoll", 0, 8},      {"DefectPixel", 0, 0},  {"OtherKey", 83, 83}, {"imgprocessing", 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskFor(c.category, c.defaultMask), c.expected) << c.category;
}

TEST(CInitTTrace, TheFoundRecordIsSentOncePerProcess) {
  Write(UserIni(), "[ORVA_Device]\nFILTER=8\n");
  Viewer v;
  TraceChannel a, b;
  CInitTTrace(a, "ORVA_Device", "", "", 0);
  // The same category under another name: the file is read again, but the report that it was found
  // is not repeated.
  CInitTTrace(b, "ORVA_Device", "Second", "", 0);
  EXPECT_EQ(v.Next(), ftest::kSync);
  EXPECT_EQ(v.Next(), ftest::kSync);
  EXPECT_EQ(WithoutTimeStamp(v.Next()), u"<ts> CInitTTrace /CONNECT");
  EXPECT_EQ(WithoutTimeStamp(v.Next()), u"<ts> CInitTTrace INI file was found: " + ftest::U16(UserIni()));
  EXPECT_EQ(WithoutTimeStamp(v.Next()), u"<ts> CInitTTrace /DISCONNECT");
  EXPECT_EQ(v.Next(), ftest::kSync);
  EXPECT_EQ(v.Next(), ftest::kSync);
  EXPECT_EQ(WithoutTimeStamp(v.Next()), u"<ts> ORVA_Device /CONNECT");
  // The second configuration opens its channel without another record of the file.
  EXPECT_EQ(v.Next(), ftest::kSync);
  EXPECT_EQ(v.Next(), ftest::kSync);
  EXPECT_EQ(WithoutTimeStamp(v.Next()), u"<ts> Second /CONNECT");
}

TEST(CInitTTrace, ASyntaxErrorIsReportedAndLeavesTheDefaults) {
  // The bracket missing in the first line spoils the whole file: the well-formed FILTER=255
  // further down is ignored too, and the mask stays 83.
  Write(UserIni(), "[GENERAL\nHOST=elsewhere\n[ORVA_Device]\nFILTER=255\n");
  Viewer v;
  TraceChannel ch;
  CInitTTrace(ch, "ORVA_Device", "", "", 83);
  EXPECT_EQ(ch.GetLevelMask(), 83);
  EXPECT_EQ(ch.GetHost(), u".");
  for (int i = 0; i < 5; ++i) v.Next();  // sync lines, connect, found, disconnect
  // The error goes out on a second temporary channel, with connect messages of its own.
  EXPECT_EQ(v.Next(), ftest::kSync);
  EXPECT_EQ(v.Next(), ftest::kSync);
  EXPECT_EQ(WithoutTimeStamp(v.Next()), u"<ts> CInitTTrace /CONNECT");
  const std::u16string error = v.Next();
  // Looks for the fixed start only, since the parser's own wording follows the colon.
  EXPECT_NE(error.find(u" CInitTTrace " + ftest::TypePart(1) + u"Error reading ini file: "),
            std::u16string::npos)
      << ftest::Narrow(error);
}

TEST(CInitTTrace, TheFirstPlaceWithAFileWins) {
  // The files appear from the last place searched to the first, and each new one must take over at
  // the next call, which shows that the search is repeated every time.
  Write(WindowsIni(), "[Img8Bit]\nFILTER=1\n");
  EXPECT_EQ(MaskFor("Img8Bit", 83), 1);
  Write(CommonIni(), "[Img8Bit]\nFILTER=2\n");
  EXPECT_EQ(MaskFor("Img8Bit", 83), 2);
  Write(UserIni(), "[Other]\nFILTER=4\n");  // the whole file counts, not the section
  EXPECT_EQ(MaskFor("Img8Bit", 83), 83);
  fs::create_directories(orva_test::TestDir() + "/home/.config/Velmora/dir");
  // The file has to go first, because a folder cannot be created under a name already in use.
  fs::remove(UserIni());
  fs::create_directories(UserIni());  // a folder of that name is no file
  EXPECT_EQ(MaskFor("Img8Bit", 83), 2);
}

TEST(CInitTTrace, HostOfTheFile) {
  setenv("ORVA_COMPUTER_NAME", "TESTPC", 1);
  Write(UserIni(), "[GENERAL]\nHOST=TESTPC\n");
  TraceChannel same;
  CInitTTrace(same, "ORVA_Manager", "", "", 0);
  // The host keeps its text from the file, yet it names this computer, so the channel stays local
  // and has no computer prefix.
  EXPECT_EQ(same.GetHost(), u"TESTPC");
  EXPECT_EQ(same.GetComputerPrefix(), u"");

  Write(UserIni(), "[GENERAL]\nHOST=\n");
  TraceChannel empty;
  CInitTTrace(empty, "ORVA_Manager", "", "", 0);
  EXPECT_EQ(empty.GetHost(), u".");

  Viewer v(0);
  // Must be set before the configuration below, which opens the remote channel at once.
  setenv("ORVA_MAILSLOT_PORT", std::to_string(v.UdpPort()).c_str(), 1);
  Write(UserIni(), "[GENERAL]\nHOST=localhost\n[ORVA_Config]\nFILTER=32\n");
  TraceChannel remote;
  CInitTTrace(remote, "ORVA_Config", "", "", 0);
  EXPECT_EQ(remote.GetComputerPrefix(), u"TESTPC");
  EXPECT_EQ(remote.GetLevelMask(), 32);
  EXPECT_EQ(v.Next(), ftest::kSync);
  EXPECT_EQ(v.Next(), ftest::kSync);
  EXPECT_EQ(WithoutTimeStamp(v.Next()), u"<ts> TESTPC\\ORVA_Config /CONNECT");
}

TEST(CInitTTrace, WideFormWithAnIniLocation) {
  const std::string path = orva_test::SubDir("own") + "/trace settings.ini";
  Write(path, "[SignalDisplayLED]\nFILTER=255\n");
  TraceChannel ch;
  // Widens the path one char at a time, which keeps it intact as long as it is plain ASCII.
  CInitTTrace(std::wstring(path.begin(), path.end()), ch, L"SignalDisplayLED", L"Panel", L"", 83);
  EXPECT_EQ(ch.GetLevelMask(), 255);
  EXPECT_EQ(ch.GetName(), u"Panel");
}

TEST(CInitTTrace, SdkModuleDirectoryIsTheProgramsFolder) {
  const std::wstring dir = GetSdkModuleDirectory();
  const std::string exeDir = platform::DirectoryOf(platform::GetExecutablePath());
  EXPECT_EQ(dir, std::wstring(exeDir.begin(), exeDir.end()));
  ASSERT_FALSE(dir.empty());
  // The result ends with a slash, so a file name can be appended directly.
  EXPECT_EQ(dir.back(), L'/');
}

}  // namespace

namespace {

// Every message up to a closing record of a channel of its own, that record left out.
std::vector<std::u16string> MessagesUntilDone(Viewer& v) {
  // Opened after everything under test has been sent, so its record marks the end of the messages
  // of interest.
  TraceChannel done;
  done.Open(L"Done", 255);
  done.PrintAlways("done");
  std::vector<std::u16string> seen;
  for (;;) {
    std::u16string m = v.Next();
    if (m == u"<none>" || WithoutTimeStamp(m) == u"<ts> Done done") break;
    seen.push_back(m);
  }
  return seen;
}

}  // namespace

TEST(CInitTTrace, AScopeTimerWithoutAChannelWritesOnTheScopeTimerChannelWhenTheFileAllows) {
  // remove_all copes with a file, a folder or nothing at that path.
  fs::remove_all(UserIni());
  fs::remove_all(CommonIni());
  Write(UserIni(), "[ScopeTimer]\nFILTER=128\n");
  Viewer v;
  { ScopeTimer timer("Stitch"); }
  const std::regex record("  Stitch: \\d+\\.\\d{6}s\n");
  const std::u16string prefix = u"<ts> ScopeTimer " + ftest::TypePart(128);
  int found = 0;
  for (const auto& m : MessagesUntilDone(v)) {
    const std::u16string text = WithoutTimeStamp(m);
    // Passes over synchronisation lines, connect records and the configuration's own messages,
    // leaving the timer's records of type 128.
    if (text.rfind(prefix, 0) != 0) continue;
    ++found;
    EXPECT_TRUE(std::regex_match(ftest::Narrow(text.substr(prefix.size())), record)) << ftest::Narrow(text);
  }
  // Exactly one: the timer writes when its scope ends and not when it starts.
  EXPECT_EQ(found, 1);

  fs::remove(UserIni());  // the default mask of the category is 0
  { ScopeTimer timer("Unseen"); }
  for (const auto& m : MessagesUntilDone(v))
    EXPECT_EQ(m.find(u"Unseen"), std::u16string::npos) << ftest::Narrow(m);
}
