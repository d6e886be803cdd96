/*
 * Looks up the control functions of a loaded library once, in the constructor, and wraps them in
 * calls that use C++ strings and vectors. Commands go in as text lines through Run, and what
 * happened comes back from the library's log: Calls filters the full log, LastCall takes the end
 * of that, and LastPayload searches the entries from the newest back. The log lives in the
 * library, so a test clears it before the step whose calls it wants to see alone.
 */
#pragma once
// Drives the Kelvra module stand-in from a test: the test holds its own reference to the same
// library file the window loads, and reaches the control exports through it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvra/kelvra_control.h"
#include "platform/library.h"

class StubControl {
 public:
  explicit StubControl(const std::string& path) : lib_(platform::Library::Load(path)) {
    command_ = reinterpret_cast<KelvStub_Command_t>(lib_.GetProcAddress("KelvStub_Command"));
    waitIdle_ = reinterpret_cast<KelvStub_WaitIdle_t>(lib_.GetProcAddress("KelvStub_WaitIdle"));
    logCount_ = reinterpret_cast<KelvStub_LogCount_t>(lib_.GetProcAddress("KelvStub_LogCount"));
    logLine_ = reinterpret_cast<KelvStub_LogLine_t>(lib_.GetProcAddress("KelvStub_LogLine"));
    logPayload_ = reinterpret_cast<KelvStub_LogPayload_t>(lib_.GetProcAddress("KelvStub_LogPayload"));
    outstanding_ =
        reinterpret_cast<KelvStub_OutstandingTexts_t>(lib_.GetProcAddress("KelvStub_OutstandingTexts"));
    badFrees_ = reinterpret_cast<KelvStub_BadFrees_t>(lib_.GetProcAddress("KelvStub_BadFrees"));
    callbacksRun_ = reinterpret_cast<KelvStub_CallbacksRun_t>(lib_.GetProcAddress("KelvStub_CallbacksRun"));
    EXPECT_TRUE(command_ && waitIdle_ && logCount_ && logLine_ && logPayload_ && outstanding_ && badFrees_);
  }

  // ASSERT_EQ leaves only this function when a command is refused; the calling test is marked as
  // failed but goes on.
  void Run(const std::string& line) { ASSERT_EQ(command_(line.c_str()), 0) << line; }
  void WaitIdle() { waitIdle_(); }
  std::vector<std::string> Log() {
    std::vector<std::string> out;
    // The count is read once, so lines added while the loop runs are not included.
    for (int32_t i = 0, n = logCount_(); i < n; ++i) {
      char buf[4096];
      logLine_(i, buf, sizeof buf);
      out.push_back(buf);
    }
    return out;
  }
  // The calls logged since the last ClearLog, without the Kelv_Free lines.
  std::vector<std::string> Calls() {
    std::vector<std::string> out;
    for (const std::string& l : Log())
      if (l.rfind("Kelv_Free(", 0) != 0) out.push_back(l);
    return out;
  }
  // An empty string stands for no calls, so a comparison with an expected line fails cleanly where
  // back() on an empty vector would be undefined.
  std::string LastCall() {
    auto c = Calls();
    return c.empty() ? std::string() : c.back();
  }
  std::vector<uint8_t> LastPayload() {
    int32_t n = logCount_();
    for (int32_t i = n - 1; i >= 0; --i) {
      // The first call passes no buffer and only asks for the size. A negative size marks an entry
      // without a payload, which is skipped; a payload of size 0 ends the search and gives an
      // empty vector, the same result as finding none.
      int32_t size = logPayload_(i, nullptr, 0);
      if (size < 0) continue;
      std::vector<uint8_t> out(static_cast<size_t>(size));
      logPayload_(i, out.data(), size);
      return out;
    }
    return {};
  }
  void ClearLog() { Run("clearlog"); }
  int32_t OutstandingTexts() { return outstanding_(); }
  int32_t BadFrees() { return badFrees_(); }
  int32_t CallbacksRun() { return callbacksRun_(); }

 private:
  // Keeps the library loaded for the life of this object; the function pointers below are valid
  // only that long.
  platform::Library lib_;
  KelvStub_Command_t command_ = nullptr;
  KelvStub_WaitIdle_t waitIdle_ = nullptr;
  KelvStub_LogCount_t logCount_ = nullptr;
  KelvStub_LogLine_t logLine_ = nullptr;
  KelvStub_LogPayload_t logPayload_ = nullptr;
  KelvStub_OutstandingTexts_t outstanding_ = nullptr;
  KelvStub_BadFrees_t badFrees_ = nullptr;
  KelvStub_CallbacksRun_t callbacksRun_ = nullptr;
};
