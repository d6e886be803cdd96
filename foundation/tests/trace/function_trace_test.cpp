/*
 * Checks the text written by scoped function traces, scope timers and the TTrace print functions
 * by reading it back from a Viewer. A test lets the trace objects run through their scopes and
 * then reads the records in the order they were sent, mostly through Traced::Text, which checks
 * the prefix and leaves indentation and message. The call depth is counted per thread and not per
 * channel, so traces on silent channels shift the indentation too, and the depth map is gone once
 * the last trace has ended.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/FunctionTrace.h"
#include "foundation/ScopeTimer.h"
#include "foundation/TTrace.h"
#include "foundation/TraceChannel.h"
#include "viewer.h"

namespace {

using ftest::TypePart;
using ftest::U16;
using ftest::Viewer;

// A viewer with one connected channel, its connect records read.
struct Traced {
  // Declared before the channel, so the viewer is running when the channel opens and still there
  // when the channel is destroyed.
  Viewer viewer;
  TraceChannel channel;
  explicit Traced(uint8_t mask, const wchar_t* name = L"FT") {
    channel.Open(name, mask);
    // Two synchronisation lines come first, then a /CONNECT record, which a mask of 0 leaves out.
    viewer.Next();
    viewer.Next();
    if (mask) viewer.Next();
  }
  // Record text after the prefix of a record of the given type.
  std::u16string Text(int type) {
    const std::u16string m = viewer.Next();
    const std::u16string prefix = u" " + channel.GetName() + u" " + TypePart(type);
    EXPECT_TRUE(ftest::HasTimeStamp(m)) << ftest::Narrow(m);
    EXPECT_EQ(m.substr(23, prefix.size()), prefix) << ftest::Narrow(m);
    // A message too short to hold the prefix is returned whole, since substr throws when it starts
    // past the end.
    return m.size() >= 23 + prefix.size() ? m.substr(23 + prefix.size()) : m;
  }
};

std::u16string Tabs(int n) {
  return std::u16string(n, u'\t');
}

TEST(FunctionTrace, EnterAndExitIndentByCallDepth) {
  Traced t(255);
  {
    FunctionTrace outer(&t.channel, 8, "Init");
    {
      FunctionTrace inner(&t.channel, 16, "LoadBlock", "%s %d", "MEMORY_BLOCK_LUT", 3);
      // inner is at depth 1 and its messages count as one level deeper, hence two tabs against one
      // for its own Enter and Exit.
      inner.Message(32, "read 512 bytes");
      inner.Printf(64, "value %d", 7);
    }
    outer.Message(32, "done");
  }
  EXPECT_EQ(t.Text(8), u"Enter Init()");
  EXPECT_EQ(t.Text(16), u"\tEnter LoadBlock(MEMORY_BLOCK_LUT 3)");
  EXPECT_EQ(t.Text(32), u"\t\tread 512 bytes");
  EXPECT_EQ(t.Text(64), u"\t\tvalue 7");
  EXPECT_EQ(t.Text(16), u"\tExit  LoadBlock");
  EXPECT_EQ(t.Text(32), u"\tdone");
  EXPECT_EQ(t.Text(8), u"Exit  Init");
  EXPECT_FALSE(trace_detail::FunctionTraceDepthMapExists());
}

TEST(FunctionTrace, DisabledTraceStillCountsItsDepth) {
  Traced t(255);
  TraceChannel silent;
  silent.Open(L"Silent", 0);
  // Even with mask 0 the open sends its two synchronisation lines. Left unread, they would be
  // taken for the first trace records.
  t.viewer.Next();
  t.viewer.Next();
  {
    FunctionTrace outer(&silent, 8, "Outer");
    // A null channel counts as well: Outer is at depth 0, this one at 1 and Inner at 2.
    FunctionTrace none(nullptr, 8, "NoChannel");
    FunctionTrace inner(&t.channel, 8, "Inner");
  }
  EXPECT_EQ(t.Text(8), u"\t\tEnter Inner()");
  EXPECT_EQ(t.Text(8), u"\t\tExit  Inner");
}

TEST(FunctionTrace, IndentationStopsAt63Tabs) {
  Traced t(8);
  std::vector<std::unique_ptr<FunctionTrace>> stack;
  // Not opened, so the 70 traces on it write nothing but still raise the depth to 70.
  TraceChannel silent;
  for (int i = 0; i < 70; ++i) stack.push_back(std::make_unique<FunctionTrace>(&silent, 8, "Deep"));
  {
    FunctionTrace at70(&t.channel, 8, "At70");
    at70.Message(8, "msg");
  }
  EXPECT_EQ(t.Text(8), Tabs(63) + u"Enter At70()");
  EXPECT_EQ(t.Text(8), Tabs(63) + u"msg");
  EXPECT_EQ(t.Text(8), Tabs(63) + u"Exit  At70");
  // The 70 traces have to end before the check, as each of them still counts in the depth map.
  stack.clear();
  EXPECT_FALSE(trace_detail::FunctionTraceDepthMapExists());
}

TEST(FunctionTrace, ArgumentTextLongerThan255IsLeftOut) {
  Traced t(8);
  { FunctionTrace f(&t.channel, 8, "Big", "%s", std::string(300, 'a').c_str()); }
  { FunctionTrace f(&t.channel, 8, "Fits", "%s", std::string(255, 'b').c_str()); }
  { FunctionTrace f(&t.channel, 8, "Empty", "%s", ""); }
  // 300 characters are dropped whole, not cut; 255 still fit, as the next Enter record shows.
  EXPECT_EQ(t.Text(8), u"Enter Big()");
  t.Text(8);
  EXPECT_EQ(t.Text(8), u"Enter Fits(" + U16(std::string(255, 'b')) + u")");
  t.Text(8);
  EXPECT_EQ(t.Text(8), u"Enter Empty()");
}

TEST(FunctionTrace, ResultTraceShowsTheValueAtScopeEnd) {
  Traced t(8);
  {
    int result = 0;
    // Keeps the address of result and reads it at scope end, so the later -600 is what gets
    // printed. result is declared first and so outlives the trace.
    FunctionTraceX<int> f(&t.channel, 8, &result, "Open", "%s", "SN0815");
    result = -600;
  }
  {
    int result = 3;
    FunctionTraceX<int> f(&t.channel, 8, &result, "Count");
  }
  EXPECT_EQ(t.Text(8), u"Enter Open(SN0815)");
  EXPECT_EQ(t.Text(8), u"Exit  Open= -600");
  EXPECT_EQ(t.Text(8), u"Enter Count()");
  EXPECT_EQ(t.Text(8), u"Exit  Count= 3");
}

TEST(FunctionTrace, MessageInsideADisabledTraceNamesItsFunction) {
  Traced t(32);
  {
    FunctionTrace f(&t.channel, 8, "SetMode");  // level 8 not in mask 32
    f.Message(32, "mode 4 applied");
    f.Printf(16, "not in the mask");
    f.Printf(32, "%s", std::string(300, 'z').c_str());  // does not fit: empty text
  }
  // With no Enter record to give the context, the function name goes in front of the message,
  // still one tab deeper than the trace at depth 0.
  EXPECT_EQ(t.Text(32), u"\tSetMode: mode 4 applied");
  EXPECT_EQ(t.Text(32), u"\tSetMode: ");
}

TEST(FunctionTrace, DepthMapComesAndGoes) {
  Traced t(8);
  EXPECT_FALSE(trace_detail::FunctionTraceDepthMapExists());
  {
    FunctionTrace f(&t.channel, 8, "A");
    EXPECT_TRUE(trace_detail::FunctionTraceDepthMapExists());
  }
  EXPECT_FALSE(trace_detail::FunctionTraceDepthMapExists());
  { FunctionTrace again(&t.channel, 8, "B"); }
  t.Text(8);
  t.Text(8);
  EXPECT_EQ(t.Text(8), u"Enter B()");  // depth 0 again
}

TEST(FunctionTrace, EachThreadHasItsOwnDepth) {
  Traced t(8);
  constexpr int kThreads = 3;
  {
    FunctionTrace mainOuter(&t.channel, 8, "Main");
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&t, i] {
        const std::string name = "Worker" + std::to_string(i);
        FunctionTrace a(&t.channel, 8, name.c_str());
        FunctionTrace b(&t.channel, 8, "Step");
        // Written at depth 2, below the worker's own trace and Step.
        b.Message(8, name.c_str());
      });
    for (auto& th : threads) th.join();
  }
  // Per thread (told apart by the thread part of the prefix): depth 0, 1, message at 2.
  std::map<std::u16string, std::vector<std::u16string>> byThread;
  // 2 records from Main plus 5 from each of 3 workers (two Enter, one message, two Exit) make 17.
  for (int i = 0; i < 2 + kThreads * 5; ++i) {
    const std::u16string m = t.viewer.Next();
    const size_t at = m.find(u"Thread:0x");
    ASSERT_NE(at, std::u16string::npos) << ftest::Narrow(m);
    const size_t end = m.find(u"    ", at);
    // The thread part ends at four blanks. What stands before them is the key, what follows is the
    // indented text.
    byThread[m.substr(at, end - at)].push_back(m.substr(end + 4));
  }
  ASSERT_EQ(byThread.size(), static_cast<size_t>(kThreads + 1));
  for (const auto& [thread, lines] : byThread) {
    if (lines.size() == 2) {
      EXPECT_EQ(lines[0], u"Enter Main()");
      EXPECT_EQ(lines[1], u"Exit  Main");
      continue;
    }
    ASSERT_EQ(lines.size(), 5u);
    // rfind with position 0 matches only at the start. The worker's number is left open because
    // the map is ordered by thread, not by start.
    EXPECT_EQ(lines[0].rfind(u"Enter Worker", 0), 0u) << ftest::Narrow(lines[0]);
    EXPECT_EQ(lines[1], u"\tEnter Step()");
    EXPECT_EQ(lines[2].rfind(u"\t\tWorker", 0), 0u) << ftest::Narrow(lines[2]);
    EXPECT_EQ(lines[3], u"\tExit  Step");
    EXPECT_EQ(lines[4].rfind(u"Exit  Worker", 0), 0u);
  }
}

TEST(ScopeTimer, PrintsSecondsOnItsChannelAndAccumulates) {
  Traced t(128);
  // Starts at 1.0, so a timer that overwrote the total with its few microseconds would fail the
  // check below.
  double total = 1.0;
  { ScopeTimer timer("CalcCoordMaps", &total, &t.channel); }
  const std::string text = ftest::Narrow(t.Text(128));
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(  CalcCoordMaps: \d+\.\d{6}s\n)"))) << text;
  EXPECT_GE(total, 1.0);

  double only = 0;
  { ScopeTimer quiet("NoChannelNoIni", &only); }  // its own channel, mask 0 by default
  EXPECT_GE(only, 0.0);
}

TEST(TTracePuts, FallsBackToStandardOutputWithoutAViewer) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(TTracePuts("no viewer here"), 0);
  // The return value is the number of characters: "3 frames" has 8. TTracePuts returns 0 instead.
  EXPECT_EQ(TTracePrintf("%d frames", 3), 8);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "no viewer here3 frames");
}

TEST(TTracePuts, WritesOnTheTTraceChannelWhenAViewerRuns) {
  Viewer v;
  // 22 characters up to the last star, a blank, the digit, CR and LF: 26.
  EXPECT_EQ(TTracePrintf("***IMAGE DATA LOST!*** %d\r\n", 4), 26);
  // The first print also opens the TTrace channel, so the connect messages come ahead of the text.
  EXPECT_EQ(v.Next(), ftest::kSync);
  EXPECT_EQ(v.Next(), ftest::kSync);
  EXPECT_EQ(ftest::WithoutTimeStamp(v.Next()), u"<ts> TTrace /CONNECT");
  EXPECT_EQ(ftest::WithoutTimeStamp(v.Next()), u"<ts> TTrace ***IMAGE DATA LOST!*** 4\r\n");
  std::string longText(2000, 'q');
  EXPECT_EQ(TTracePrintf("%s", longText.c_str()), 1024);  // cut to 1024 characters
  // 23 for the time stamp, 8 for " TTrace " and 1024 for the text that was kept, all in one
  // message.
  EXPECT_EQ(v.Next().size(), 23u + 8 + 1024);
}

}  // namespace
