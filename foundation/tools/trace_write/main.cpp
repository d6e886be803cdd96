// orva-trace-write: writes trace records through channels configured by "TTrace.ini".
// Without operations it runs a short sample session; otherwise it runs the operations in order:
//   channel CATEGORY NAME MASK  configure a channel through the trace configuration (NAME "-" = none)
//   open NAME MASK              open a channel directly, bypassing "TTrace.ini"
//   print LEVEL TEXT | always TEXT | error TEXT | warning TEXT | long COUNT
//   enter NAME LEVEL | enterf NAME LEVEL ARGS | enterx NAME LEVEL RESULT | leave   nested function traces
//   message LEVEL TEXT          a message inside the innermost function trace
//   timer NAME | channel-timer NAME   a scope timer (on its own channel / on the current one)
//   secret TEXT                 never let TEXT reach a trace
//   wait FILE | sleep MS | close
// Each operation's result goes to the status file (--status FILE) or the standard output.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/CInitTTrace.h"
#include "foundation/FunctionTrace.h"
#include "foundation/ScopeTimer.h"
#include "foundation/TraceChannel.h"
#include "foundation/TraceSecrets.h"
#include "platform/thread_id.h"

namespace {

// Everything the operations build up. Channels and traces work as stacks: the newest channel is
// the current one, and "leave" closes the newest trace.
struct Session {
  std::vector<std::unique_ptr<TraceChannel>> channels;
  std::vector<std::unique_ptr<FunctionTrace>> traces;
  // Held by pointer so that each value keeps its address when the vector grows, as a
  // FunctionTraceX is given that address.
  std::vector<std::unique_ptr<int>> results;
  std::FILE* status = stdout;

  TraceChannel* Current() { return channels.empty() ? nullptr : channels.back().get(); }
  // Writes lines such as "print 1", which is the form the end-to-end tests search for.
  void Report(const std::string& op, bool ok) { std::fprintf(status, "%s %d\n", op.c_str(), ok ? 1 : 0); }
};

// Base 0 also takes prefixed numbers: "0x10" is 16 and "010" is 8. An empty text or leftover
// characters make it fail and leave *out alone.
bool ToInt(const std::string& text, long* out) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 0);
  if (text.empty() || *end) return false;
  *out = v;
  return true;
}

const char kUsage[] =
    "usage: orva-trace-write [--status FILE] [OPERATION...]\n"
    "Writes trace records through channels configured by \"TTrace.ini\"; without operations it runs a\n"
    "short sample session. Operations, run in order:\n"
    "  channel CATEGORY NAME MASK  configure a channel through the trace configuration (NAME \"-\" = none)\n"
    "  open NAME MASK              open a channel directly, bypassing \"TTrace.ini\"\n"
    "  print LEVEL TEXT | always TEXT | error TEXT | warning TEXT | long COUNT\n"
    "  enter NAME LEVEL | enterf NAME LEVEL ARGS | enterx NAME LEVEL RESULT | leave\n"
    "  message LEVEL TEXT | timer NAME | channel-timer NAME | secret TEXT\n"
    "  wait FILE | sleep MS | close\n";

// Runs through the same loop as operations from the command line, so each one must be followed by
// exactly the arguments its branch consumes. The mask 107 lacks bit 16, so the level 16 print
// stays silent unless the INI file changes the mask.
const char* kSample[] = {
    "channel",
    "ORVA_Device",
    "-",
    "0",  // silent unless "TTrace.ini" enables it
    "print",
    "8",
    "Init() serial number 0815",
    "enterf",
    "Init",
    "8",
    "sn=0815",
    "message",
    "32",
    "power state: on",
    "enterx",
    "SetPowerState",
    "8",
    "-600",
    "leave",
    "leave",
    "channel",
    "OrvaDevice",
    "-",
    "107",
    "print",
    "64",
    "values read: 3",
    "print",
    "16",
    "internal step (only with bit 16)",
    "warning",
    "###temperature high",
    "error",
    "command failed: #ERR 12",
    "secret",
    "k3yw0rd",
    "print",
    "8",
    "pw k3yw0rd",
    "long",
    "2500",
    "timer",
    "sample scope",
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> ops;
  Session s;
  std::string statusPath;
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    // --status may stand anywhere among the operations and is taken out of them. As the last
    // argument, without a file, it is treated as an operation and rejected.
    if (std::string(argv[i]) == "--status" && i + 1 < argc) {
      statusPath = argv[++i];
    } else {
      ops.emplace_back(argv[i]);
    }
  }
  if (!statusPath.empty()) {
    s.status = std::fopen(statusPath.c_str(), "w");
    if (!s.status) {
      std::fprintf(stderr, "orva-trace-write: cannot write \"%s\"\n", statusPath.c_str());
      return 1;
    }
    // Line buffering makes each result visible to other processes as soon as its line ends. A test
    // waits for "print 0" in this way while the writer is still running, so full buffering would
    // leave it waiting.
    std::setvbuf(s.status, nullptr, _IOLBF, 0);
  }
  if (ops.empty()) ops.assign(std::begin(kSample), std::end(kSample));
  // The first status line gives the id that also appears after "Thread:" in the records.
  std::fprintf(s.status, "thread 0x%x\n", platform::GetCurrentThreadId());

  // Checks that n arguments follow position i: "channel" at 0 needs indices 1 to 3, so at least 4
  // entries. It must run before a branch reads ops[i + 1] and ends the program with code 2
  // otherwise.
  auto need = [&](size_t i, size_t n) {
    if (i + n >= ops.size()) {
      std::fprintf(stderr, "orva-trace-write: \"%s\" needs %zu argument(s)\n", ops[i].c_str(), n);
      std::exit(2);
    }
  };
  auto number = [&](const std::string& text) {
    long v;
    if (!ToInt(text, &v)) {
      std::fprintf(stderr, "orva-trace-write: \"%s\" is not a number\n", text.c_str());
      std::exit(2);
    }
    return v;
  };
  auto current = [&](const std::string& op) {
    TraceChannel* c = s.Current();
    if (!c) {
      std::fprintf(stderr, "orva-trace-write: \"%s\" needs a channel first\n", op.c_str());
      std::exit(2);
    }
    return c;
  };

  // Each branch moves i past its own arguments, and the loop's increment then steps to the next
  // operation. A branch that skips too few would have its arguments run as operations.
  for (size_t i = 0; i < ops.size(); ++i) {
    const std::string& op = ops[i];
    if (op == "channel") {
      need(i, 3);
      s.channels.push_back(std::make_unique<TraceChannel>());
      const std::string name = ops[i + 2] == "-" ? "" : ops[i + 2];
      // The mask given here is only the default; a section in the INI file can replace it. The
      // status therefore reports the mask read back from the channel.
      CInitTTrace::ConfigureChannel(*s.channels.back(), ops[i + 1], name, "",
                                    static_cast<uint8_t>(number(ops[i + 3])));
      std::fprintf(s.status, "channel %s mask %d\n", ops[i + 1].c_str(), s.channels.back()->GetLevelMask());
      i += 3;
    } else if (op == "open") {
      need(i, 2);
      s.channels.push_back(
          std::make_unique<TraceChannel>(ops[i + 1].c_str(), static_cast<uint8_t>(number(ops[i + 2]))));
      s.Report(op, s.channels.back()->IsConnected());
      i += 2;
    } else if (op == "print") {
      need(i, 2);
      // The text goes through "%s" so that a percent sign in it is printed as it is.
      s.Report(op, current(op)->Print(static_cast<int>(number(ops[i + 1])), "%s", ops[i + 2].c_str()));
      i += 2;
    } else if (op == "always" || op == "error" || op == "warning") {
      need(i, 1);
      TraceChannel* c = current(op);
      const char* text = ops[i + 1].c_str();
      const bool ok = op == "always"  ? c->PrintAlways("%s", text)
                      : op == "error" ? c->Error("%s", text)
                                      : c->Warning("%s", text);
      s.Report(op, ok);
      i += 1;
    } else if (op == "long") {
      need(i, 1);
      std::string text;
      const long n = number(ops[i + 1]);
      for (long k = 0; k < n; ++k) text.push_back(static_cast<char>('0' + k % 10));
      s.Report(op, current(op)->PrintAlways("%s", text.c_str()));
      i += 1;
    } else if (op == "enter" || op == "enterf") {
      need(i, op == "enter" ? 2 : 3);
      // The name must outlive the trace: it points into ops.
      if (op == "enterf") {
        // ops is no longer changed once the loop runs, so the c_str() pointers handed over here
        // stay valid.
        s.traces.push_back(std::make_unique<FunctionTrace>(current(op), static_cast<int>(number(ops[i + 2])),
                                                           ops[i + 1].c_str(), "%s", ops[i + 3].c_str()));
        i += 3;
      } else {
        s.traces.push_back(std::make_unique<FunctionTrace>(current(op), static_cast<int>(number(ops[i + 2])),
                                                           ops[i + 1].c_str()));
        i += 2;
      }
    } else if (op == "enterx") {
      need(i, 3);
      // The result must exist before the trace, which receives its address. The value is what the
      // exit record shows, as in "Exit  Open= -600".
      s.results.push_back(std::make_unique<int>(static_cast<int>(number(ops[i + 3]))));
      s.traces.push_back(std::make_unique<FunctionTraceX<int>>(
          current(op), static_cast<int>(number(ops[i + 2])), s.results.back().get(), ops[i + 1].c_str()));
      i += 3;
    } else if (op == "leave") {
      // Destroying the newest trace is what writes its exit record. Without an open trace nothing
      // happens.
      if (!s.traces.empty()) s.traces.pop_back();
    } else if (op == "message") {
      need(i, 2);
      // Without an open trace the arguments are skipped and nothing is sent. Neither case writes a
      // status line.
      if (!s.traces.empty())
        s.traces.back()->Message(static_cast<int>(number(ops[i + 1])), ops[i + 2].c_str());
      i += 2;
    } else if (op == "timer" || op == "channel-timer") {
      need(i, 1);
      // The timer ends with this branch, so the short sleep gives it a span to measure.
      ScopeTimer timer(ops[i + 1].c_str(), nullptr, op == "timer" ? nullptr : current(op));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      i += 1;
    } else if (op == "secret") {
      need(i, 1);
      // Must come before the operation that prints the text, since records already sent cannot be
      // changed.
      trace_secrets::Register(ops[i + 1]);
      i += 1;
    } else if (op == "wait") {
      need(i, 1);
      std::error_code ec;
      // Polls without a time limit. With the error_code overload a failed query counts as "not
      // there yet" and does not throw.
      while (!std::filesystem::exists(ops[i + 1], ec))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      i += 1;
    } else if (op == "sleep") {
      need(i, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(number(ops[i + 1])));
      i += 1;
    } else if (op == "close") {
      // The closed channel stays in the list and remains the current one until another is opened.
      current(op)->Close();
    } else {
      std::fprintf(stderr, "orva-trace-write: unknown operation \"%s\"\n", op.c_str());
      return 2;
    }
  }
  // Open traces go first, because they were given pointers to the channels and write their exit
  // records when destroyed. Destroying the channels then sends the disconnect records, all before
  // "done" is reported.
  s.traces.clear();
  s.channels.clear();
  std::fprintf(s.status, "done\n");
  // Checks the flush, any earlier write error and, for a file, the close, so a lost status line
  // shows in the exit code. The standard output is not closed here.
  if (std::fflush(s.status) != 0 || std::ferror(s.status) ||
      (s.status != stdout && std::fclose(s.status) != 0)) {
    std::fprintf(stderr, "orva-trace-write: cannot write the status\n");
    return 1;
  }
  return 0;
}
