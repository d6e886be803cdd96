#pragma once
// Scope objects writing "Enter"/"Exit" records of a function through a trace channel, indented by
// one tab per call level of the calling thread (at most 63).
#include <cstdarg>
#include <cstdint>
#include <string>

#include "foundation/TraceChannel.h"

class FunctionTrace {
 public:
  // channel may be null (then nothing is written, the depth still counts).
  FunctionTrace(TraceChannel* channel, int level, const char* functionName);
  FunctionTrace(TraceChannel* channel, int level, const char* functionName, const char* format, ...)
      __attribute__((format(printf, 5, 6)));
  FunctionTrace(const FunctionTrace&) = delete;
  FunctionTrace& operator=(const FunctionTrace&) = delete;
  virtual ~FunctionTrace();

  // A message line one level deeper than the function's records; its own level is tested.
  void Printf(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void Message(int level, const char* text);

 protected:
  struct NoEnter {};
  FunctionTrace(NoEnter, TraceChannel* channel, int level, const char* functionName);
  void EnterV(const char* format, va_list args);
  // Leaves the thread's depth and writes the exit record with the suffix (when enabled).
  void ExitWith(const std::wstring& suffix);

  TraceChannel* channel_;
  int level_;
  std::wstring wideName_;
  const char* name_;
  bool enabled_ = false;
  bool done_ = false;
  int depth_ = 0;
};

template <class T>
class FunctionTraceX;

// Also writes the value the caller's result variable holds when the scope ends.
template <>
class FunctionTraceX<int> : public FunctionTrace {
 public:
  FunctionTraceX(TraceChannel* channel, int level, int* result, const char* functionName,
                 const char* format = nullptr, ...) __attribute__((format(printf, 6, 7)));
  ~FunctionTraceX() override;

 private:
  int* result_;
};

namespace trace_detail {
// True while some thread has a depth entry (the map exists).
bool FunctionTraceDepthMapExists();
}  // namespace trace_detail
