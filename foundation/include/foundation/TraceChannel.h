#pragma once
// The logger every class or module owns: a channel name, an 8-bit level mask, and records sent as
// UTF-16LE messages to the trace viewer's mailslot "\\HOST\mailslot\548TRACE".
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace trace_detail {
class Connection;
}

// Level bits of a record (the same byte goes out as the record type).
enum TraceLevel : uint8_t {
  TRACE_ERROR = 1,
  TRACE_WARNING = 2,
  TRACE_ENTER_EXIT = 8,
  TRACE_INTERNAL = 16,
  TRACE_INFO = 32,
  TRACE_DETAIL = 64,
  TRACE_TIMING = 128,
};

class TraceChannel {
 public:
  // A closed channel: mask 0, no name; CInitTTrace opens it later.
  TraceChannel();
  // Opens at once under the widened name, bypassing "TTrace.ini" (channels that always trace).
  TraceChannel(const char* name, uint8_t mask);
  // Open a new connection with the other channel's name, mask, host and connect text.
  TraceChannel(const TraceChannel& other);
  TraceChannel& operator=(const TraceChannel& other);
  ~TraceChannel();

  // False (and nothing changed) when already open; else the result of the first connect.
  // host and connectText may be null or empty (host "." is this computer).
  bool Open(const wchar_t* name, uint8_t mask, const wchar_t* host = nullptr,
            const wchar_t* connectText = nullptr);
  bool Open(const char* name, uint8_t mask);
  // Sends "/DISCONNECT" and closes; name and computer prefix stay.
  void Close();

  // printf-style records; written only when level and mask share a bit. True only when every
  // message of the record reached the mailslot.
  bool Print(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  bool PrintW(int level, const wchar_t* format, ...);
  // Type-0 records, no mask test.
  bool PrintAlways(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool PrintAlwaysW(const wchar_t* format, ...);
  bool Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool Warning(const char* format, ...) __attribute__((format(printf, 2, 3)));

  uint8_t GetLevelMask() const { return mask_.load(std::memory_order_relaxed); }
  // Channel clock: elapsed seconds = tick difference / frequency.
  int64_t GetTickFrequency() const { return tickFrequency_; }
  int64_t GetTimestamp() const;

  bool IsOpen() const { return open_.load(); }
  bool IsConnected() const { return connected_.load(); }
  std::u16string GetName() const;
  std::u16string GetHost() const;
  std::u16string GetComputerPrefix() const;

  // Lower layer of the print operations: one record of the given type (0 = unmasked).
  bool WriteRecord(const std::u16string& text, uint8_t type);

 private:
  bool Connect();
  // Time stamp, computer prefix, channel name and, for type != 0, the type and thread part.
  std::u16string BuildPrefix(uint8_t type) const;
  bool IsRemote() const;
  std::shared_ptr<trace_detail::Connection> CurrentConnection() const;
  void OpenLike(const TraceChannel& other);

  mutable std::recursive_mutex lock_;
  std::shared_ptr<trace_detail::Connection> conn_;  // guarded by lock_
  std::atomic<bool> open_{false};
  std::atomic<bool> connected_{false};
  std::atomic<uint8_t> mask_{0};
  bool counter_ = false;
  int64_t tickFrequency_ = 0;
  // Texts below change only in Open/Close (under lock_); records read a copy taken under lock_.
  std::u16string name_;
  std::u16string computerPrefix_;
  std::u16string mailslotPath_;
  std::u16string host_;
  std::u16string connectText_;
};
