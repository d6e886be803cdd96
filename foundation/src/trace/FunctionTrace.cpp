/*
 * Writes indented enter and exit lines around a function's scope, and messages in between, to a
 * trace channel. Entry goes through EnterV, which takes a nesting depth from a map keyed by thread
 * id; the destructors go through ExitWith, which gives it back. Threads share the map under one
 * lock, while each trace object keeps its own level and enabled state. Traces on one thread must
 * end in the reverse order of their start, as scoped objects do, or the indents stop matching.
 */
#include "foundation/FunctionTrace.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "foundation/TraceText.h"
#include "platform/thread_id.h"

namespace {

constexpr int kMaxIndent = 63;

// Call depth per thread; the map exists only while some thread has an entry.
std::mutex g_depthLock;
std::map<uint32_t, int>* g_depths = nullptr;

// A thread's first call stores 0 and later calls raise it, so three nested traces get 0, 1 and 2.
int EnterDepth() {
  const uint32_t tid = platform::GetCurrentThreadId();
  std::lock_guard<std::mutex> g(g_depthLock);
  if (!g_depths) g_depths = new std::map<uint32_t, int>;
  auto it = g_depths->find(tid);
  if (it == g_depths->end()) {
    g_depths->emplace(tid, 0);
    return 0;
  }
  return ++it->second;
}

// Returns the depth from before the decrement, so three nested traces leave with 2, 1 and 0, the
// indents of their enter lines. Leaving depth 0 removes the thread's entry.
int LeaveDepth() {
  const uint32_t tid = platform::GetCurrentThreadId();
  std::lock_guard<std::mutex> g(g_depthLock);
  if (!g_depths) return 0;
  auto it = g_depths->find(tid);
  if (it == g_depths->end()) return 0;
  const int d = it->second;
  if (d > 0) {
    it->second = d - 1;
  } else {
    g_depths->erase(it);
    if (g_depths->empty()) {
      delete g_depths;
      g_depths = nullptr;
    }
  }
  return d;
}

int CurrentDepth() {
  const uint32_t tid = platform::GetCurrentThreadId();
  std::lock_guard<std::mutex> g(g_depthLock);
  if (!g_depths) return 0;
  auto it = g_depths->find(tid);
  return it == g_depths->end() ? 0 : it->second;
}

std::wstring Tabs(int n) {
  return std::wstring(static_cast<size_t>(std::clamp(n, 0, kMaxIndent)), L'\t');
}

bool Enabled(TraceChannel* channel, int level) {
  return channel && (level & channel->GetLevelMask()) != 0;
}

}  // namespace

namespace trace_detail {
bool FunctionTraceDepthMapExists() {
  std::lock_guard<std::mutex> g(g_depthLock);
  return g_depths != nullptr;
}
}  // namespace trace_detail

FunctionTrace::FunctionTrace(NoEnter, TraceChannel* channel, int level, const char* functionName)
    : channel_(channel), level_(level), name_(functionName ? functionName : "") {}

FunctionTrace::FunctionTrace(TraceChannel* channel, int level, const char* functionName)
    : FunctionTrace(NoEnter{}, channel, level, functionName) {
  // The null format keeps EnterV from reading this list.
  va_list none{};
  EnterV(nullptr, none);
}

FunctionTrace::FunctionTrace(TraceChannel* channel, int level, const char* functionName, const char* format,
                             ...)
    : FunctionTrace(NoEnter{}, channel, level, functionName) {
  va_list args;
  va_start(args, format);
  EnterV(format, args);
  va_end(args);
}

void FunctionTrace::EnterV(const char* format, va_list args) {
  // Counted even when the trace is disabled, because ExitWith lowers the depth in either case.
  depth_ = EnterDepth();
  enabled_ = Enabled(channel_, level_);
  if (!enabled_) return;
  if (wideName_.empty()) wideName_ = trace_detail::Widen(name_);
  std::wstring text = Tabs(depth_) + L"Enter " + wideName_ + L"(";
  if (format) text += trace_detail::Widen(trace_detail::FormatLimitedV(255, format, args));
  text += L")";
  channel_->WriteRecord(trace_detail::ToUtf16(text), static_cast<uint8_t>(level_));
}

void FunctionTrace::ExitWith(const std::wstring& suffix) {
  const int d = LeaveDepth();
  // This is the answer from entry, so a mask changed in between cannot leave an enter line without
  // its exit line.
  if (!enabled_) return;
  const std::wstring text = Tabs(d) + L"Exit  " + wideName_ + suffix;
  channel_->WriteRecord(trace_detail::ToUtf16(text), static_cast<uint8_t>(level_));
}

FunctionTrace::~FunctionTrace() {
  if (!done_) ExitWith(std::wstring());
}

void FunctionTrace::Message(int level, const char* text) {
  if (!Enabled(channel_, level)) return;
  const int d = CurrentDepth();
  if (wideName_.empty()) wideName_ = trace_detail::Widen(name_);
  std::wstring line = Tabs(d + 1);
  // A message whose level is enabled inside a trace whose level is not still names its function.
  if (!enabled_) line += wideName_ + L": ";
  line += trace_detail::Widen(text);
  channel_->WriteRecord(trace_detail::ToUtf16(line), static_cast<uint8_t>(level));
}

void FunctionTrace::Printf(int level, const char* format, ...) {
  if (!Enabled(channel_, level)) return;
  va_list args;
  va_start(args, format);
  // Text longer than 255 characters comes back empty, not cut.
  const std::string text = trace_detail::FormatLimitedV(255, format, args);
  va_end(args);
  Message(level, text.c_str());
}

FunctionTraceX<int>::FunctionTraceX(TraceChannel* channel, int level, int* result, const char* functionName,
                                    const char* format, ...)
    : FunctionTrace(NoEnter{}, channel, level, functionName), result_(result) {
  va_list args;
  va_start(args, format);
  EnterV(format, args);
  va_end(args);
}

FunctionTraceX<int>::~FunctionTraceX() {
  // The result is read only now, so its variable must outlive this object. Setting done_
  // afterwards stops the base destructor, which runs next, from lowering the depth a second time.
  ExitWith(result_ ? L"= " + std::to_wstring(*result_) : std::wstring());
  done_ = true;
}
