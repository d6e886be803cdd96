/*
 * Sends trace records as mailslot messages to a viewer on this or another computer. Open stores
 * the name, mask and host, and Connect opens the mailslot and announces the channel; the print
 * methods filter by mask, format, and hand the text to WriteRecord, which masks secrets, adds a
 * prefix and splits long text. A recursive lock guards the channel's strings and its connection,
 * because methods holding it call others that take it again. A channel can be open yet not
 * connected, in which case a local one tries again at the next record.
 */
#include "foundation/TraceChannel.h"

#include <cstdarg>
#include <cstdio>

#include "TraceConnection.h"
#include "foundation/TraceSecrets.h"
#include "foundation/TraceText.h"
#include "platform/clock.h"
#include "platform/computer_name.h"
#include "platform/thread_id.h"
#include "platform/window_marker.h"

using trace_detail::Connection;

namespace {

constexpr size_t kChunkChars = 1024;

// Spaces separate the fields of a record, so one inside the name would blur where the name ends:
// "My App:1" becomes "My_App_1". An empty name becomes "UNKNOWN".
std::u16string SanitizeName(const std::u16string& name) {
  if (name.empty()) return u"UNKNOWN";
  std::u16string out = name;
  for (char16_t& c : out) {
    switch (c) {
      case u' ':
      case u'/':
      case u':':
      case u'*':
      case u'?':
      case u'"':
      case u'<':
      case u'>':
      case u'|':
        c = u'_';
        break;
      default:
        break;
    }
  }
  return out;
}

std::u16string Ascii(const char* text) {
  std::u16string out;
  // Going through unsigned char keeps a byte such as 0xE9 from being sign-extended to 0xFFE9.
  for (const char* p = text; *p; ++p) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
  return out;
}

// "/TYPE=08 Thread:0x1a2b    "
std::u16string TypePart(uint8_t type) {
  char text[64];
  std::snprintf(text, sizeof text, "/TYPE=%02x Thread:0x%x    ", type, platform::GetCurrentThreadId());
  return Ascii(text);
}

std::u16string Utf16(const wchar_t* text) {
  return text ? trace_detail::ToUtf16(text) : std::u16string();
}

bool ViewerRunning() {
  return platform::FindWindowClass(trace_detail::kViewerWindowClass);
}

}  // namespace

TraceChannel::TraceChannel() {
  int64_t frequency = 0;
  counter_ = platform::QueryPerformanceFrequency(&frequency) && frequency > 0;
  // Without a counter, GetTimestamp returns system file time in units of 100 ns, which is
  // 10,000,000 ticks per second.
  tickFrequency_ = counter_ ? frequency : 10000000;
}

TraceChannel::TraceChannel(const char* name, uint8_t mask) : TraceChannel() {
  Open(name, mask);
}

TraceChannel::TraceChannel(const TraceChannel& other) : TraceChannel() {
  OpenLike(other);
}

TraceChannel& TraceChannel::operator=(const TraceChannel& other) {
  // Closing first would wipe the very settings that are about to be copied.
  if (this == &other) return *this;
  Close();
  OpenLike(other);
  return *this;
}

TraceChannel::~TraceChannel() {
  Close();
}

// Copies the settings under the other channel's lock and releases it before taking its own, so two
// channels copied from each other on two threads cannot deadlock. The copy opens its own
// connection.
void TraceChannel::OpenLike(const TraceChannel& other) {
  std::u16string name, host, connectText;
  uint8_t mask;
  bool open;
  {
    std::lock_guard<std::recursive_mutex> g(other.lock_);
    name = other.name_;
    host = other.host_;
    connectText = other.connectText_;
    mask = other.GetLevelMask();
    open = other.IsOpen();
  }
  if (!open) {
    // A closed channel has no host or mask to copy; the copy stays closed under the same name.
    std::lock_guard<std::recursive_mutex> g(lock_);
    name_ = name;
    return;
  }
  const std::wstring wideName = trace_detail::FromUtf16(name);
  const std::wstring wideHost = trace_detail::FromUtf16(host);
  const std::wstring wideConnect = trace_detail::FromUtf16(connectText);
  Open(wideName.c_str(), mask, wideHost.c_str(), wideConnect.c_str());
}

bool TraceChannel::Open(const char* name, uint8_t mask) {
  const std::wstring wide = trace_detail::Widen(name);
  return Open(wide.c_str(), mask, nullptr, nullptr);
}

// Fails on a channel that is already open; Close must come first. Otherwise the result tells
// whether the connection worked, and the channel stays open even when it did not.
bool TraceChannel::Open(const wchar_t* name, uint8_t mask, const wchar_t* host, const wchar_t* connectText) {
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (open_) return false;
    name_ = SanitizeName(Utf16(name));
    mask_ = mask;
    host_ = Utf16(host);
    if (host_.empty()) host_ = u".";

    std::string computer;
    const std::u16string computerName =
        platform::GetComputerName(&computer) ? trace_detail::FromUtf8(computer) : u"Network";
    // An empty prefix marks the channel as local. On computer PC1, the hosts "." and "PC1" give an
    // empty prefix, while host "SRV" gives "PC1", which then precedes the name in each record.
    computerPrefix_ = (host_ != u"." && host_ != computerName) ? computerName : std::u16string();

    mailslotPath_ = trace_detail::kMailslotPattern;
    // Replaces the three characters of the placeholder, so host "." gives the path
    // \\.\mailslot\548TRACE.
    mailslotPath_.replace(mailslotPath_.find(u"%1%"), 3, host_);
    connectText_ = Utf16(connectText);
    open_ = true;
  }
  return Connect();
}

bool TraceChannel::Connect() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!open_) return false;
  // Drops only the channel's reference; a record being written on another thread still holds its
  // own.
  conn_.reset();
  // A host is one name: separators in it would change which mailslot the path names.
  if (host_.find_first_of(u"\\/") != std::u16string::npos) {
    connected_ = false;
    return false;
  }
  // A host equal to this computer's name is this computer: its local mailslot.
  std::u16string path = mailslotPath_;
  if (computerPrefix_.empty() && host_ != u".") {
    path = trace_detail::kMailslotPattern;
    path.replace(path.find(u"%1%"), 3, u".");
  }
  auto conn = std::make_shared<Connection>(platform::MailslotClient::Open(trace_detail::ToUtf8(path)));
  if (!conn->IsValid()) {
    connected_ = false;
    return false;
  }
  conn_ = conn;
  const std::u16string sync = trace_detail::kSyncLine;
  const bool synced = conn->Write(sync) && conn->Write(sync);
  connected_ = synced;
  if (synced) {
    // Written directly: a failing connect record must not start another connect.
    std::u16string text;
    if (!connectText_.empty())
      text = u"/CONNECT " + connectText_;
    else if (GetLevelMask() != 0)
      text = u"/CONNECT";
    // The outcome of this write does not count: the sync lines alone decide whether the channel is
    // connected.
    if (!text.empty()) conn->Write(BuildPrefix(0) + trace_secrets::Mask(text));
  }
  return synced;
}

std::shared_ptr<Connection> TraceChannel::CurrentConnection() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return conn_;
}

std::u16string TraceChannel::BuildPrefix(uint8_t type) const {
  std::u16string prefix = trace_detail::TimeStamp();
  prefix += u' ';
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!computerPrefix_.empty()) prefix += computerPrefix_ + u'\\';
    prefix += name_;
  }
  prefix += u' ';
  if (type != 0) prefix += TypePart(type);
  return prefix;
}

bool TraceChannel::IsRemote() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return !computerPrefix_.empty();
}

// Sends the text in pieces of up to 1024 UTF-16 units, each with the same prefix: 2500 units go
// out as 1024, 1024 and 452. The first piece that fails even after a retry ends the record, and
// the channel then counts as disconnected.
bool TraceChannel::WriteRecord(const std::u16string& rawText, uint8_t type) {
  if (!connected_) {
    // Only a local channel reconnects here, and only while the viewer's window exists. A remote
    // one drops its records until a Connect made elsewhere succeeds.
    if (IsRemote() || !ViewerRunning() || !Connect()) return false;
  }
  // Masking comes before the split, since a secret lying across two pieces would match in neither.
  const std::u16string text = trace_secrets::Mask(rawText);
  const std::u16string prefix = BuildPrefix(type);
  std::shared_ptr<Connection> conn = CurrentConnection();
  bool ok = true;
  size_t at = 0;
  // The test comes last so that empty text still sends one record holding just the prefix.
  do {
    const std::u16string message = prefix + text.substr(at, kChunkChars);
    bool sent = conn && conn->Write(message);
    if (!sent && !IsRemote() && ViewerRunning() && Connect()) {
      conn = CurrentConnection();
      sent = conn && conn->Write(message);
    }
    if (!sent) {
      ok = false;
      break;
    }
    at += kChunkChars;
  } while (at < text.size());
  connected_ = ok;
  return ok;
}

bool TraceChannel::Print(int level, const char* format, ...) {
  // Tested before formatting, so a filtered record costs no formatting work. One common bit is
  // enough, and level 0 never passes.
  if ((level & GetLevelMask()) == 0) return false;
  va_list args;
  va_start(args, format);
  const std::string text = trace_detail::FormatV(format, args);
  va_end(args);
  return WriteRecord(trace_detail::ToUtf16(trace_detail::Widen(text)), static_cast<uint8_t>(level));
}

bool TraceChannel::PrintW(int level, const wchar_t* format, ...) {
  if ((level & GetLevelMask()) == 0) return false;
  va_list args;
  va_start(args, format);
  const std::wstring text = trace_detail::FormatWV(format, args);
  va_end(args);
  return WriteRecord(trace_detail::ToUtf16(text), static_cast<uint8_t>(level));
}

// Skips the mask and uses type 0, so the record has no type and thread part.
bool TraceChannel::PrintAlways(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = trace_detail::FormatV(format, args);
  va_end(args);
  return WriteRecord(trace_detail::ToUtf16(trace_detail::Widen(text)), 0);
}

bool TraceChannel::PrintAlwaysW(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const std::wstring text = trace_detail::FormatWV(format, args);
  va_end(args);
  return WriteRecord(trace_detail::ToUtf16(text), 0);
}

bool TraceChannel::Error(const char* format, ...) {
  if ((GetLevelMask() & TRACE_ERROR) == 0) return false;
  va_list args;
  va_start(args, format);
  const std::string text = trace_detail::FormatV(format, args);
  va_end(args);
  return WriteRecord(trace_detail::ToUtf16(trace_detail::Widen(text)), TRACE_ERROR);
}

bool TraceChannel::Warning(const char* format, ...) {
  if ((GetLevelMask() & TRACE_WARNING) == 0) return false;
  va_list args;
  va_start(args, format);
  const std::string text = trace_detail::FormatV(format, args);
  va_end(args);
  return WriteRecord(trace_detail::ToUtf16(trace_detail::Widen(text)), TRACE_WARNING);
}

void TraceChannel::Close() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!open_) return;
  // Must come before the clearing below, because the record still needs the open connection.
  // WriteRecord also sets connected_, so that flag is reset after it. The name is kept, and a copy
  // of a closed channel takes it over.
  WriteRecord(u"/DISCONNECT", 0);
  connected_ = false;
  mask_ = 0;
  mailslotPath_.clear();
  host_.clear();
  connectText_.clear();
  conn_.reset();
  open_ = false;
}

int64_t TraceChannel::GetTimestamp() const {
  int64_t ticks = 0;
  if (counter_ && platform::QueryPerformanceCounter(&ticks)) return ticks;
  return platform::GetSystemTimeAsFileTime();
}

std::u16string TraceChannel::GetName() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return name_;
}

std::u16string TraceChannel::GetHost() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return host_;
}

std::u16string TraceChannel::GetComputerPrefix() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return computerPrefix_;
}
