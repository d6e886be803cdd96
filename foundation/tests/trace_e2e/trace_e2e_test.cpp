// The real chain as separate processes: orva-trace-write configured by a "TTrace.ini" in the test's
// own folders sends records that orva-trace-listen receives; the listener prints each message's
// bytes in hexadecimal, so the records are checked byte for byte.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "orva_test/env.h"
#include "platform/process.h"
#include "wait_file.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// These lines carry no time stamp, so they are compared through Le alone and not through
// ExpectRecord. The tests expect two of them before each channel's /CONNECT.
const std::u16string kSync = u"_______________________ UNKNOWN /DISCONNECT";

std::u16string U16(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}

Bytes Le(const std::u16string& text) {
  Bytes out;
  for (char16_t c : text) {
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

// Reverses the listener's --hex form: "0af0" becomes the bytes 0A and F0. An empty line gives an
// empty message.
Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The temporary stream is closed at the end of the statement, so the file is complete before a
// writer process is started.
void WriteIni(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::trunc) << text;
}

std::string UserIni() {
  return orva_test::TestDir() + "/home/.config/Velmora/TTrace.ini";
}

// Owns one orva-trace-listen process that appends its records to a .hex file. The tag names the
// files, and the destructor ends the process even when an assertion leaves the test early.
class Listener {
 public:
  explicit Listener(const std::string& tag, bool udp = false)
      : output_(orva_test::SubDir("listen") + "/" + tag + ".hex"), ready_(output_ + ".ready") {
    std::vector<std::string> argv{
        orva_test::BinPath("orva-trace-listen"), "--hex", "--output", output_, "--ready-file", ready_};
    if (udp) {
      argv.push_back("--udp-port");
      argv.push_back("0");
    }
    platform::Process::Create(argv, process_);
    EXPECT_TRUE(process_);
    // The listener writes this line only after its mailslot, window marker and output file are in
    // place. A writer started once the constructor has returned therefore finds a viewer.
    EXPECT_TRUE(ftest::WaitForText(ready_, "\n")) << "listener did not start";
  }
  ~Listener() { Stop(); }
  int UdpPort() const {
    std::smatch m;
    const std::string text = ftest::ReadFile(ready_);
    // The ready file holds "ready udp=<port>", with the port really bound even though 0 was asked
    // for. Without a match the result is -1, which the remote test rejects.
    return std::regex_search(text, m, std::regex("udp=(-?\\d+)")) ? std::stoi(m[1]) : -1;
  }
  // The first n messages received, waiting for them.
  std::vector<Bytes> Messages(size_t n) {
    // The wait ends at n lines or more and the whole file is then read again, so the result can be
    // longer than n. Tests that need an exact number check the size themselves. After a time-out
    // the caller gets what has arrived so far.
    EXPECT_TRUE(ftest::WaitForFile(output_, [n](const std::string& s) { return Lines(s).size() >= n; }))
        << "only got:\n"
        << ftest::ReadFile(output_);
    std::vector<Bytes> out;
    for (const std::string& line : Lines(ftest::ReadFile(output_))) out.push_back(FromHex(line));
    return out;
  }
  // SIGTERM makes the listener leave its read loop and close its output in the normal way.
  // Resetting process_ turns a later call, such as the one from the destructor, into a no-op.
  void Stop() {
    if (!process_) return;
    ::kill(process_->Id(), SIGTERM);
    process_->Wait(-1);
    process_.reset();
  }

 private:
  std::string output_, ready_;
  std::unique_ptr<platform::Process> process_;
};

// What one run of orva-trace-write left behind. An exitCode of -1 means that the process was not
// created, so a caller's check for 0 fails.
struct Writer {
  std::string status;
  std::string thread;  // "0x..." of the writer's thread
  int exitCode = -1;
};

// Runs orva-trace-write to its end.
Writer RunWriter(const std::string& tag, const std::vector<std::string>& ops, const std::string& program = "",
                 const std::vector<std::string>& env = {}) {
  Writer w;
  const std::string statusFile = orva_test::SubDir("status") + "/" + tag;
  // Another program path lets a test run a copy of the writer from a folder of its own, next to an
  // INI file it controls.
  std::vector<std::string> argv{program.empty() ? orva_test::BinPath("orva-trace-write") : program,
                                "--status", statusFile};
  argv.insert(argv.end(), ops.begin(), ops.end());
  std::unique_ptr<platform::Process> p;
  platform::ProcessOptions options;
  options.extraEnvironment = env;
  platform::Process::Create(argv, p, options);
  EXPECT_TRUE(p);
  if (!p) return w;
  EXPECT_TRUE(p->Wait(60000));
  w.exitCode = p->ExitCode();
  w.status = ftest::ReadFile(statusFile);
  std::smatch m;
  // The writer's first status line names its thread in the same "0x..." form that its records use,
  // so tests can build the expected record text from it.
  if (std::regex_search(w.status, m, std::regex("thread (0x[0-9a-f]+)"))) w.thread = m[1];
  return w;
}

// Compares a message with its expected text after the 23-character time stamp.
void ExpectRecord(const Bytes& message, const std::u16string& rest) {
  // The stamp takes 23 units of two bytes, 46 in all, and the blank after it makes 48.
  ASSERT_GE(message.size(), 48u);
  std::string stamp;
  // Only the low bytes are gathered here. The high bytes are covered by the comparison below,
  // which rebuilds the whole message from the stamp and expects zeros there.
  for (size_t i = 0; i < 46; i += 2) stamp.push_back(static_cast<char>(message[i]));
  EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d\d-\d\d_\d\d:\d\d:\d\d\.\d{3})"))) << stamp;
  EXPECT_EQ(message, Le(U16(stamp) + rest));
}

TEST(TraceE2E, RecordsOfAnIniConfiguredProgramArriveByteForByte) {
  WriteIni(UserIni(), "[GENERAL]\nHOST=.\n[ORVA_Device]\nFILTER=255\n");
  Listener listener("golden");
  // The channel's own mask argument is 0, so the mask 255 reported in the status can only come
  // from the INI file.
  const Writer w = RunWriter(
      "golden", {"channel", "ORVA_Device", "-", "0", "print", "8", "hello 0815", "long", "2500", "enterf",
                 "Init", "8", "sn=0815", "enterx", "Open", "16", "-600", "leave", "leave"});
  ASSERT_EQ(w.exitCode, 0) << w.status;
  EXPECT_NE(w.status.find("channel ORVA_Device mask 255"), std::string::npos) << w.status;
  // The level is printed in hexadecimal, so level 8 shows as 08 and level 16 as 10.
  const std::u16string type8 = u"/TYPE=08 Thread:" + U16(w.thread) + u"    ";
  const std::u16string type16 = u"/TYPE=10 Thread:" + U16(w.thread) + u"    ";
  // Five messages belong to the CInitTTrace channel: two sync lines, connect, the INI path and
  // disconnect. The device channel adds twelve: two sync lines, connect, one print, three parts of
  // the long text, two enters, two exits and disconnect.
  const auto m = listener.Messages(17);
  ASSERT_EQ(m.size(), 17u);
  EXPECT_EQ(m[0], Le(kSync));
  EXPECT_EQ(m[1], Le(kSync));
  ExpectRecord(m[2], u" CInitTTrace /CONNECT");
  ExpectRecord(m[3], u" CInitTTrace INI file was found: " + U16(UserIni()));
  ExpectRecord(m[4], u" CInitTTrace /DISCONNECT");
  EXPECT_EQ(m[5], Le(kSync));
  EXPECT_EQ(m[6], Le(kSync));
  ExpectRecord(m[7], u" ORVA_Device /CONNECT");
  ExpectRecord(m[8], u" ORVA_Device " + type8 + u"hello 0815");
  std::u16string digits;
  // Rebuilds the text of the writer's "long" operation, the digits 0 to 9 over and over. Its 2500
  // characters arrive as parts of 1024, 1024 and 452, each behind its own stamp and channel name.
  for (int k = 0; k < 2500; ++k) digits.push_back(static_cast<char16_t>(u'0' + k % 10));
  ExpectRecord(m[9], u" ORVA_Device " + digits.substr(0, 1024));
  ExpectRecord(m[10], u" ORVA_Device " + digits.substr(1024, 1024));
  ExpectRecord(m[11], u" ORVA_Device " + digits.substr(2048));
  // One record, one time stamp.
  EXPECT_TRUE(std::equal(m[9].begin(), m[9].begin() + 46, m[11].begin()));
  ExpectRecord(m[12], u" ORVA_Device " + type8 + u"Enter Init(sn=0815)");
  ExpectRecord(m[13], u" ORVA_Device " + type16 + u"\tEnter Open()");
  // The traces close innermost first, so Open exits before Init. The tab shows its nesting depth,
  // and -600 is the result given to "enterx".
  ExpectRecord(m[14], u" ORVA_Device " + type16 + u"\tExit  Open= -600");
  ExpectRecord(m[15], u" ORVA_Device " + type8 + u"Exit  Init");
  ExpectRecord(m[16], u" ORVA_Device /DISCONNECT");
}

TEST(TraceE2E, AListenerStartedLaterIsPickedUpOnTheNextRecord) {
  WriteIni(UserIni(), "[ORVA_Manager]\nFILTER=8\n");
  const std::string go = orva_test::TestDir() + "/go";
  const std::string statusFile = orva_test::SubDir("status") + "/late";
  std::unique_ptr<platform::Process> writer;
  platform::Process::Create(
      {orva_test::BinPath("orva-trace-write"), "--status", statusFile, "channel", "ORVA_Manager", "-", "0",
       "print", "8", "nobody listens", "wait", go, "print", "8", "now somebody does"},
      writer);
  ASSERT_TRUE(writer);
  // Waiting for the first print's failure proves that it ran with no listener present. Starting
  // the listener any earlier would let that record through and spoil the test.
  ASSERT_TRUE(ftest::WaitForText(statusFile, "print 0\n")) << ftest::ReadFile(statusFile);
  Listener listener("late");
  // Releases the writer from its "wait" operation, which polls for this file.
  ftest::WriteFile(go, "go");
  ASSERT_TRUE(writer->Wait(60000));
  EXPECT_NE(ftest::ReadFile(statusFile).find("print 1\n"), std::string::npos);
  // Two sync lines, connect, the second print and disconnect. The text "nobody listens" is not
  // delivered late, as the record straight after /CONNECT is already the second one.
  const auto m = listener.Messages(5);
  ASSERT_GE(m.size(), 5u);
  EXPECT_EQ(m[0], Le(kSync));
  EXPECT_EQ(m[1], Le(kSync));
  ExpectRecord(m[2], u" ORVA_Manager /CONNECT");
  const std::string status = ftest::ReadFile(statusFile);
  // The status starts with "thread ", which is 7 characters, and the id runs from there to the
  // line end.
  const std::string thread = status.substr(7, status.find('\n') - 7);
  ExpectRecord(m[3], u" ORVA_Manager /TYPE=08 Thread:" + U16(thread) + u"    now somebody does");
  ExpectRecord(m[4], u" ORVA_Manager /DISCONNECT");
}

// Three channels cover three cases: OrvaDevice has no section and keeps its default mask,
// ImgProcessing gets 255 from the file, and FingerRoll ends up with 0 although its section says
// 0x10.
TEST(TraceE2E, FilterKeysAndDefaultMasksApply) {
  WriteIni(UserIni(), "[ImgProcessing]\nFILTER=255\n[FingerRoll]\nFILTER=0x10\n");
  Listener listener("masks");
  const Writer w = RunWriter(
      "masks", {"channel", "OrvaDevice", "-",      "107",     "print",         "16",          "internal",
                "print",   "64",         "detail", "channel", "ImgProcessing", "-",           "0",
                "print",   "16",         "step",   "channel", "FingerRoll",    "RollTracker", "0",
                "print",   "16",         "roll",   "always",  "unmasked"});
  ASSERT_EQ(w.exitCode, 0);
  // 107 is 64+32+8+2+1. Bit 16 is missing, so the level 16 print reports 0, while the level 64
  // print reports 1.
  EXPECT_NE(w.status.find("channel OrvaDevice mask 107\nprint 0\nprint 1\n"), std::string::npos) << w.status;
  EXPECT_NE(w.status.find("channel ImgProcessing mask 255\nprint 1\n"), std::string::npos) << w.status;
  // Mask 0 stops the level 16 print, but "always" does not depend on the mask and still gets
  // through.
  EXPECT_NE(w.status.find("channel FingerRoll mask 0\nprint 0\nalways 1\n"), std::string::npos) << w.status;
  // What arrived: the detail record and the step record, never the masked ones.
  std::string all;
  for (const Bytes& b : listener.Messages(19)) {
    // Keeping the low byte of each unit is enough for a text search, as the words looked for are
    // ASCII. The line break marks where each message ends.
    for (size_t i = 0; i + 1 < b.size(); i += 2) all.push_back(static_cast<char>(b[i]));
    all.push_back('\n');
  }
  EXPECT_NE(all.find("detail"), std::string::npos);
  EXPECT_NE(all.find("step"), std::string::npos);
  // The record carries the channel's name, RollTracker, where one is given, and not the category
  // FingerRoll.
  EXPECT_NE(all.find(" RollTracker unmasked"), std::string::npos);
  EXPECT_EQ(all.find("internal"), std::string::npos);
  // With the line break the search matches only a message that ends in "roll".
  EXPECT_EQ(all.find("roll\n"), std::string::npos);
}

// Runs a copy of the writer twice with the same environment. First only the folder in
// ORVA_WINDOWS_DIR has an INI file and its 255 applies; then a second file beside the program
// takes precedence with 8. The mask argument is 0 both times, so it cannot be mistaken for either.
TEST(TraceE2E, TheProgramsOwnFolderComesFirst) {
  const std::string bin = orva_test::SubDir("app");
  const std::string program = bin + "/orva-trace-write";
  fs::copy_file(orva_test::BinPath("orva-trace-write"), program);
  const std::string windows = orva_test::SubDir("windows");
  WriteIni(windows + "/TTrace.ini", "[ORVA_Device]\nFILTER=255\n");
  const std::vector<std::string> env{"ORVA_WINDOWS_DIR=" + windows};
  EXPECT_NE(RunWriter("windows", {"channel", "ORVA_Device", "-", "0"}, program, env).status.find("mask 255"),
            std::string::npos);
  WriteIni(bin + "/TTrace.ini", "[ORVA_Device]\nFILTER=8\n");
  EXPECT_NE(RunWriter("beside", {"channel", "ORVA_Device", "-", "0"}, program, env).status.find("mask 8\n"),
            std::string::npos);
}

TEST(TraceE2E, AnotherHostGetsTheComputerPrefix) {
  Listener listener("remote", true);
  // The port is known only once the listener runs, so it is read back here and handed to the
  // writer through its environment.
  const int port = listener.UdpPort();
  ASSERT_GT(port, 0);
  WriteIni(UserIni(), "[GENERAL]\nHOST=localhost\n[ORVA_Device]\nFILTER=8\n");
  const Writer w = RunWriter("remote", {"channel", "ORVA_Device", "-", "0", "print", "8", "from afar"}, "",
                             {"ORVA_MAILSLOT_PORT=" + std::to_string(port), "ORVA_COMPUTER_NAME=SCANPC"});
  ASSERT_EQ(w.exitCode, 0);
  // The configuration's own channel stays local; the device channel goes to the other host. The
  // listener takes both, in no fixed order between the two.
  const auto m = listener.Messages(10);
  ASSERT_EQ(m.size(), 10u);
  std::vector<Bytes> remote;
  size_t syncLines = 0;
  for (const Bytes& b : m) {
    std::string s;
    for (size_t i = 0; i + 1 < b.size(); i += 2) s.push_back(static_cast<char>(b[i]));
    // The computer name picks out the remote records whatever way the two channels interleave, and
    // push_back keeps their order. Sync lines have no prefix, which leaves three remote messages
    // out of five.
    if (s.find("SCANPC\\") != std::string::npos) remote.push_back(b);
    if (b == Le(kSync)) ++syncLines;
  }
  EXPECT_EQ(syncLines, 4u);
  ASSERT_EQ(remote.size(), 3u);
  ExpectRecord(remote[0], u" SCANPC\\ORVA_Device /CONNECT");
  ExpectRecord(remote[1], u" SCANPC\\ORVA_Device /TYPE=08 Thread:" + U16(w.thread) + u"    from afar");
  ExpectRecord(remote[2], u" SCANPC\\ORVA_Device /DISCONNECT");
}

}  // namespace
