/*
 * Collects trace messages for tests. The background thread in Receive moves them from the mailslot
 * into queue_ under lock_, and NextBytes takes them out in arrival order, sleeping on arrived_
 * while the queue is empty. Next decodes what NextBytes returns, and the free functions build or
 * normalise the text that tests compare with it.
 */
#include "viewer.h"

#include <cstdio>
#include <regex>

#include "platform/thread_id.h"

namespace ftest {

Viewer::Viewer(int udpPort)
    : server_(platform::MailslotServer::Create("548TRACE", nullptr, udpPort)),
      marker_(platform::WindowMarker::Create("ZtqTraceWindow")) {
  reader_ = std::thread([this] { Receive(); });
}

Viewer::~Viewer() {
  Close();
}

void Viewer::Receive() {
  std::vector<uint8_t> message;
  while (!stop_) {
    if (!server_.Read(&message, 50)) continue;
    std::lock_guard<std::mutex> g(lock_);
    queue_.push_back(message);
    arrived_.notify_all();
  }
}

// The thread must end before server_ closes, because Receive reads from it. A second call skips
// the join, as reader_ is no longer joinable.
void Viewer::Close() {
  if (reader_.joinable()) {
    stop_ = true;
    reader_.join();
  }
  marker_.Close();
  server_.Close();
}

std::vector<uint8_t> Viewer::NextBytes(int timeoutMs) {
  std::unique_lock<std::mutex> g(lock_);
  if (!arrived_.wait_for(g, std::chrono::milliseconds(timeoutMs), [this] { return !queue_.empty(); }))
    return {};
  std::vector<uint8_t> message = std::move(queue_.front());
  queue_.pop_front();
  return message;
}

std::u16string Viewer::Next(int timeoutMs) {
  std::vector<uint8_t> b = NextBytes(timeoutMs);
  if (b.empty()) return u"<none>";
  std::u16string text;
  // Low byte first: E4 00 gives U+00E4.
  for (size_t i = 0; i + 1 < b.size(); i += 2) text.push_back(static_cast<char16_t>(b[i] | (b[i + 1] << 8)));
  if (b.size() % 2) text += u"<odd byte>";
  return text;
}

std::u16string U16(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

std::vector<uint8_t> Utf16LeBytes(const std::u16string& text) {
  std::vector<uint8_t> out;
  for (char16_t c : text) {
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

bool HasTimeStamp(const std::u16string& text) {
  static const std::regex stamp(R"(^\d{4}-\d\d-\d\d_\d\d:\d\d:\d\d\.\d{3} )");
  // 23 characters of stamp and the blank make 24, so nothing further needs converting.
  return text.size() >= 24 && std::regex_search(Narrow(text.substr(0, 24)), stamp);
}

std::u16string WithoutTimeStamp(const std::u16string& text) {
  // Index 23 is the blank, so the result starts with "<ts> ".
  return HasTimeStamp(text) ? u"<ts>" + text.substr(23) : text;
}

std::u16string TypePart(int type) {
  char text[64];
  std::snprintf(text, sizeof text, "/TYPE=%02x Thread:0x%x    ", type, platform::GetCurrentThreadId());
  return U16(text);
}

}  // namespace ftest
