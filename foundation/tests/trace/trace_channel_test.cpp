/*
 * Checks the messages a TraceChannel sends by comparing what a Viewer receives with the expected
 * text. On connecting, a channel sends two synchronisation lines and, if its mask is not 0 or it
 * has a connect text, a /CONNECT record; closing sends /DISCONNECT. The tests read this stream
 * strictly in order, so a record that should have been held back shows up as a mismatch at the
 * next read. Remote channels take the computer name and port from environment variables, which
 * must be set before the channel opens.
 */
#include <gtest/gtest.h>
#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/TraceChannel.h"
#include "foundation/TraceSecrets.h"
#include "viewer.h"

namespace {

using ftest::kSync;
using ftest::TypePart;
using ftest::U16;
using ftest::Viewer;
using ftest::WithoutTimeStamp;

// Reads the two synchronisation lines of a connect.
void ExpectSync(Viewer& v) {
  EXPECT_EQ(v.Next(), kSync);
  EXPECT_EQ(v.Next(), kSync);
}

// The next message byte for byte: its own time stamp, then exactly `rest`.
void ExpectRecord(Viewer& v, const std::u16string& rest) {
  const std::vector<uint8_t> bytes = v.NextBytes();
  std::u16string text;
  // Joins two bytes, low byte first, into one UTF-16 unit. An odd byte at the end is skipped here
  // but still fails the byte comparison below.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  ASSERT_TRUE(ftest::HasTimeStamp(text)) << ftest::Narrow(text);
  // The stamp cannot be known in advance, so it is taken from the message itself; everything after
  // it must match to the last byte.
  EXPECT_EQ(bytes, ftest::Utf16LeBytes(text.substr(0, 23) + rest)) << ftest::Narrow(text);
}

TEST(TraceChannel, GoldenRecordsOfALocalChannel) {
  Viewer v;
  ASSERT_TRUE(v.IsValid());
  TraceChannel ch;
  EXPECT_TRUE(ch.Open(L"ORVA Device:1", 255));
  ExpectSync(v);
  ExpectRecord(v, u" ORVA_Device_1 /CONNECT");

  EXPECT_TRUE(ch.Print(8, "value %d of %s", 5, "x"));
  ExpectRecord(v, u" ORVA_Device_1 " + TypePart(8) + u"value 5 of x");
  EXPECT_TRUE(ch.PrintW(0x30, L"wide %ls %d", L"text", 7));
  ExpectRecord(v, u" ORVA_Device_1 " + TypePart(0x30) + u"wide text 7");
  EXPECT_TRUE(ch.PrintAlways("plain"));
  ExpectRecord(v, u" ORVA_Device_1 plain");  // type 0: no type and no thread part
  EXPECT_TRUE(ch.PrintAlwaysW(L"%ls", L"wide plain"));
  ExpectRecord(v, u" ORVA_Device_1 wide plain");
  EXPECT_TRUE(ch.Print(128, "%s", ""));
  ExpectRecord(v, u" ORVA_Device_1 " + TypePart(128));  // an empty text: the prefix alone
  EXPECT_TRUE(ch.Error("bad %x", 0xAB));
  ExpectRecord(v, u" ORVA_Device_1 " + TypePart(1) + u"bad ab");
  EXPECT_TRUE(ch.Warning("###careful"));
  ExpectRecord(v, u" ORVA_Device_1 " + TypePart(2) + u"###careful");

  ch.Close();
  ExpectRecord(v, u" ORVA_Device_1 /DISCONNECT");
  EXPECT_FALSE(ch.IsOpen());
  EXPECT_EQ(ch.GetLevelMask(), 0);
  EXPECT_EQ(ch.GetName(), u"ORVA_Device_1");  // the name stays
  // After Close even PrintAlways, which otherwise ignores the mask, writes nothing and does not
  // connect again.
  EXPECT_FALSE(ch.PrintAlways("after close"));
}

TEST(TraceChannel, SanitisesItsName) {
  // Blanks, colons, slashes and the characters * ? " < > | each become one underscore. Dots,
  // hyphens and letters outside ASCII stay, and an empty name becomes UNKNOWN.
  const std::pair<const wchar_t*, const char16_t*> cases[] = {
      {L"a b:c/d*e?f\"g<h>i|j", u"a_b_c_d_e_f_g_h_i_j"},
      {L"", u"UNKNOWN"},
      {L"ORVA_Channel-R5B.x", u"ORVA_Channel-R5B.x"},
      {L"\u00e4 \u20ac", u"\u00e4_\u20ac"},
  };
  for (const auto& [given, expected] : cases) {
    TraceChannel ch;
    ch.Open(given, 0);
    EXPECT_EQ(ch.GetName(), expected);
  }
  TraceChannel narrow("ORVA Manager", 255);
  EXPECT_EQ(narrow.GetName(), u"ORVA_Manager");
}

TEST(TraceChannel, LongRecordsGoOutIn1024CharacterChunks) {
  Viewer v;
  TraceChannel ch;
  // Mask 0 keeps the /CONNECT record out of the stream, and PrintAlways writes regardless of the
  // mask.
  ch.Open(L"Long", 0);
  ExpectSync(v);
  const struct {
    size_t length;
    // 2500 = 1024 + 1024 + 452. A text of exactly 1024 must not be followed by an empty chunk.
    std::vector<size_t> chunks;
  } cases[] = {{2500, {1024, 1024, 452}}, {1024, {1024}}, {1025, {1024, 1}}, {1023, {1023}}};
  for (const auto& c : cases) {
    std::string text;
    // The running alphabet makes lost or swapped chunks visible in the joined text: 1024 % 26 is
    // 10, so the second chunk starts with 'k', not 'a'.
    for (size_t i = 0; i < c.length; ++i) text.push_back(static_cast<char>('a' + i % 26));
    EXPECT_TRUE(ch.PrintAlways("%s", text.c_str()));
    std::u16string joined, stamp;
    for (size_t expected : c.chunks) {
      const std::u16string m = v.Next();
      ASSERT_TRUE(ftest::HasTimeStamp(m)) << ftest::Narrow(m);
      if (stamp.empty()) stamp = m.substr(0, 23);
      EXPECT_EQ(m.substr(0, 23), stamp) << "every chunk carries the record's time stamp";
      ASSERT_EQ(m.substr(23, 6), u" Long ");
      // 29 is the time stamp of 23 characters plus the 6 of " Long ", which every chunk repeats.
      EXPECT_EQ(m.size() - 29, expected);
      joined += m.substr(29);
    }
    EXPECT_EQ(joined, U16(text)) << c.length;
  }
}

TEST(TraceChannel, MaskDecidesWhatIsWritten) {
  Viewer v;
  TraceChannel ch;
  // 107 = 1 + 2 + 8 + 32 + 64, so levels 16 and 128 are the ones left out.
  ch.Open(L"Masked", 107);  // errors, warnings, enter/exit, information, detail
  ExpectSync(v);
  ExpectRecord(v, u" Masked /CONNECT");
  EXPECT_FALSE(ch.Print(16, "internal"));
  EXPECT_FALSE(ch.Print(128, "timing"));
  EXPECT_FALSE(ch.Print(0, "level zero"));
  EXPECT_FALSE(ch.Print(256, "no bit of the byte"));
  EXPECT_TRUE(ch.Print(8, "enter"));
  ExpectRecord(v, u" Masked " + TypePart(8) + u"enter");  // nothing came before it
  // 48 & 107 is 32: one common bit is enough, and the record still shows the full type 0x30.
  EXPECT_TRUE(ch.Print(16 | 32, "either bit"));
  ExpectRecord(v, u" Masked " + TypePart(0x30) + u"either bit");

  TraceChannel quiet;
  // Mask 4 contains neither 1 nor 2, so errors and warnings are dropped like any other level. The
  // sentinel proves that nothing was sent before it.
  quiet.Open(L"Quiet", 4);
  ExpectSync(v);
  ExpectRecord(v, u" Quiet /CONNECT");
  EXPECT_FALSE(quiet.Error("e"));
  EXPECT_FALSE(quiet.Warning("w"));
  EXPECT_TRUE(quiet.PrintAlways("sentinel"));
  ExpectRecord(v, u" Quiet sentinel");
}

TEST(TraceChannel, ConnectsOnTheNextRecordOnceAViewerRuns) {
  TraceChannel ch;
  // False only means that no viewer was reached. The channel stays open with its name and mask,
  // which lets a later Print connect.
  EXPECT_FALSE(ch.Open(L"Early", 255));
  EXPECT_TRUE(ch.IsOpen());
  EXPECT_FALSE(ch.IsConnected());
  EXPECT_FALSE(ch.Print(8, "dropped"));
  Viewer v;
  // The viewer now exists, so this call connects first and then sends its own record; the one
  // dropped earlier is not sent again.
  EXPECT_TRUE(ch.Print(8, "picked up"));
  ExpectSync(v);
  ExpectRecord(v, u" Early /CONNECT");
  ExpectRecord(v, u" Early " + TypePart(8) + u"picked up");
}

TEST(TraceChannel, MaskZeroConnectsWithoutConnectRecordButDisconnects) {
  Viewer v;
  {
    // The inner scope ends with the destructor, which sends /DISCONNECT although mask 0 had
    // suppressed /CONNECT.
    TraceChannel ch;
    EXPECT_TRUE(ch.Open(L"Silent", 0));
    ExpectSync(v);
    EXPECT_TRUE(ch.PrintAlways("first"));
    ExpectRecord(v, u" Silent first");
  }
  ExpectRecord(v, u" Silent /DISCONNECT");
}

TEST(TraceChannel, ConnectTextGoesWithTheConnectRecord) {
  Viewer v;
  TraceChannel ch;
  // A connect text brings out the /CONNECT record in spite of mask 0.
  EXPECT_TRUE(ch.Open(L"Texted", 0, L".", L"session 4"));
  ExpectSync(v);
  ExpectRecord(v, u" Texted /CONNECT session 4");
}

TEST(TraceChannel, OpenOnAnOpenChannelKeepsItsSettings) {
  Viewer v;
  TraceChannel ch;
  EXPECT_TRUE(ch.Open(L"First", 255));
  // False although the channel is open and connected: a second Open is refused and must not change
  // name, mask or host.
  EXPECT_FALSE(ch.Open(L"Second", 8));
  EXPECT_FALSE(ch.Open("Third", 8));
  EXPECT_EQ(ch.GetName(), u"First");
  EXPECT_EQ(ch.GetLevelMask(), 255);
  EXPECT_EQ(ch.GetHost(), u".");
}

TEST(TraceChannel, HostEqualToThisComputerIsLocal) {
  // Fixes the computer name, so the comparison with the host below does not depend on the machine
  // running the test.
  setenv("ORVA_COMPUTER_NAME", "TESTPC", 1);
  Viewer v;
  TraceChannel ch;
  EXPECT_TRUE(ch.Open(L"Here", 255, L"TESTPC"));
  EXPECT_EQ(ch.GetComputerPrefix(), u"");
  ExpectSync(v);
  ExpectRecord(v, u" Here /CONNECT");
  TraceChannel empty;
  empty.Open(L"Dot", 0, L"");
  EXPECT_EQ(empty.GetHost(), u".");
}

TEST(TraceChannel, RemoteHostPutsTheComputerNameFirst) {
  setenv("ORVA_COMPUTER_NAME", "TESTPC", 1);
  Viewer v(0);
  ASSERT_GT(v.UdpPort(), 0);
  // The channel needs the viewer's port to reach it, so the variable has to be set before Open.
  setenv("ORVA_MAILSLOT_PORT", std::to_string(v.UdpPort()).c_str(), 1);
  TraceChannel ch;
  EXPECT_TRUE(ch.Open(L"Far", 255, L"localhost"));
  EXPECT_EQ(ch.GetComputerPrefix(), u"TESTPC");
  ExpectSync(v);
  ExpectRecord(v, u" TESTPC\\Far /CONNECT");
  EXPECT_TRUE(ch.Print(8, "over the wire"));
  ExpectRecord(v, u" TESTPC\\Far " + TypePart(8) + u"over the wire");
  ch.Close();
  ExpectRecord(v, u" TESTPC\\Far /DISCONNECT");

  // A host with separators names no computer.
  TraceChannel odd;
  EXPECT_FALSE(odd.Open(L"Odd", 255, L"localhost\\mailslot\\other"));
  EXPECT_FALSE(odd.PrintAlways("dropped"));

  // A remote channel that could not connect never retries by itself.
  TraceChannel lost;
  // Names under .invalid are reserved and do not resolve, so the connection fails on any network.
  EXPECT_FALSE(lost.Open(L"Lost", 255, L"no-such-host.invalid"));
  EXPECT_FALSE(lost.Print(8, "dropped"));
}

TEST(TraceChannel, SecretsNeverReachARecord) {
  trace_secrets::Register("Gu4rdW0rd");
  // An empty secret must have no effect; as a search text it would match at every position.
  trace_secrets::Register("");
  Viewer v;
  TraceChannel ch;
  ch.Open(L"Dev", 255, nullptr, L"with Gu4rdW0rd");
  ExpectSync(v);
  ExpectRecord(v, u" Dev /CONNECT with ****");
  EXPECT_TRUE(ch.Print(8, "pw %s", "Gu4rdW0rd"));
  ExpectRecord(v, u" Dev " + TypePart(8) + u"pw ****");
  // Two secrets in a row give four stars each, while the incomplete one at the end stays readable.
  EXPECT_TRUE(ch.PrintAlways("Gu4rdW0rdGu4rdW0rd and Gu4rd"));
  ExpectRecord(v, u" Dev ******** and Gu4rd");
  // Takes effect with the next record and also keeps the secret from masking text in later tests
  // of the same process.
  trace_secrets::Unregister("Gu4rdW0rd");
  EXPECT_TRUE(ch.PrintAlways("Gu4rdW0rd"));
  ExpectRecord(v, u" Dev Gu4rdW0rd");
}

TEST(TraceChannel, CopiesOpenTheirOwnConnection) {
  Viewer v;
  TraceChannel a("Orig", 255);
  ExpectSync(v);
  ExpectRecord(v, u" Orig /CONNECT");
  TraceChannel b(a);
  // The copy takes over name and mask but connects by itself, so the viewer gets a second complete
  // connect sequence.
  ExpectSync(v);
  ExpectRecord(v, u" Orig /CONNECT");
  EXPECT_EQ(b.GetLevelMask(), 255);

  TraceChannel c("Other", 8);
  ExpectSync(v);
  ExpectRecord(v, u" Other /CONNECT");
  c = a;
  // The target closes its old connection before it opens the new one; the other order would put
  // the synchronisation lines first.
  ExpectRecord(v, u" Other /DISCONNECT");
  ExpectSync(v);
  ExpectRecord(v, u" Orig /CONNECT");
  TraceChannel& same = c;
  c = same;  // self-assignment changes nothing
  EXPECT_TRUE(c.PrintAlways("still open"));
  ExpectRecord(v, u" Orig still open");

  TraceChannel closed;
  // Copying a closed channel must not open anything.
  TraceChannel copyOfClosed(closed);
  EXPECT_FALSE(copyOfClosed.IsOpen());
}

TEST(TraceChannel, ReconnectsOnceWhenTheViewerRestarts) {
  TraceChannel ch;
  {
    Viewer first;
    ch.Open(L"Again", 255);
    ExpectSync(first);
    ExpectRecord(first, u" Again /CONNECT");
  }
  // The first viewer ended with its scope, leaving the channel with a dead connection.
  Viewer second;
  // Has to notice the broken connection, connect again and then send this same record, so that the
  // restart loses nothing.
  EXPECT_TRUE(ch.Print(8, "after restart"));
  ExpectSync(second);
  ExpectRecord(second, u" Again /CONNECT");
  ExpectRecord(second, u" Again " + TypePart(8) + u"after restart");
}

TEST(TraceChannel, RecordsOfConcurrentThreadsStayWhole) {
  Viewer v;
  TraceChannel ch("Busy", 255);
  ExpectSync(v);
  ExpectRecord(v, u" Busy /CONNECT");
  constexpr int kThreads = 4, kRecords = 100;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([&ch, t] {
      for (int i = 0; i < kRecords; ++i)
        ch.Print(16, "thread %d record %d %s", t, i, std::string(1500, 'x').c_str());
    });
  std::set<std::string> seen;
  // 1500 x's and the words before them exceed 1024 characters, so each record takes two messages:
  // 4 * 100 * 2 = 800. They are read while the writers are still running.
  for (int i = 0; i < kThreads * kRecords * 2; ++i) {
    const std::u16string m = v.Next();
    ASSERT_TRUE(ftest::HasTimeStamp(m)) << ftest::Narrow(m);
    const std::string s = ftest::Narrow(m);
    const size_t at = s.find("thread ");
    // Only the first chunk of a record contains "thread ". The key ends before the x's, as in
    // "thread 2 record 17", so 400 different keys mean that no record was lost or mixed up.
    if (at != std::string::npos) seen.insert(s.substr(at, s.find(" x") - at));
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kRecords));
}

TEST(TraceChannel, ClockTicks) {
  TraceChannel ch;
  EXPECT_GT(ch.GetTickFrequency(), 0);
  const int64_t a = ch.GetTimestamp();
  const int64_t b = ch.GetTimestamp();
  EXPECT_LE(a, b);
}

}  // namespace

namespace {

// A clock reading as the record's time stamp would show it with the milliseconds cut.
struct ClockReading {
  timeval tv{};
  ClockReading() { ::gettimeofday(&tv, nullptr); }
  std::string Stamp() const {
    time_t secs = tv.tv_sec;
    std::tm t{};
    ::localtime_r(&secs, &t);
    char text[64];
    // Fields are padded to a fixed width from year to millisecond, so comparing two stamps as
    // strings compares their times. The integer division does the cutting: 1999 microseconds give
    // 001.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d_%02d:%02d:%02d.%03d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(tv.tv_usec / 1000));
    return text;
  }
};

}  // namespace

// The stamp lies between two clock readings taken around the record. Samples taken late in a
// millisecond, with both readings inside it, show the milliseconds are cut: rounding would
// give the next millisecond.
TEST(TraceChannel, TimeStampIsTheLocalTimeWithTheMillisecondsCut) {
  Viewer v;
  ASSERT_TRUE(v.IsValid());
  TraceChannel ch;
  ASSERT_TRUE(ch.Open(L"Clock", 255));
  ExpectSync(v);
  v.Next();
  int decisive = 0;
  // Ends after 20 decisive samples; the limit of 3000 keeps a slow machine from looping on.
  for (int i = 0; i < 3000 && decisive < 20; ++i) {
    ClockReading before;
    while (before.tv.tv_usec % 1000 < 600) before = ClockReading();  // late in its millisecond
    ASSERT_TRUE(ch.PrintAlways("tick"));
    ClockReading after;
    const std::string stamp = ftest::Narrow(v.Next().substr(0, 23));
    ASSERT_LE(before.Stamp(), stamp);
    ASSERT_LE(stamp, after.Stamp());
    // Equal readings leave just one value the stamp can have. As the first was taken at 600
    // microseconds or later, a rounded stamp would be one millisecond ahead and fail the check
    // above.
    if (before.Stamp() == after.Stamp()) ++decisive;
  }
  EXPECT_GT(decisive, 0) << "no record fell inside one millisecond with its clock readings";
}
