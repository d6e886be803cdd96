#include "monitor_service/peer_log.h"

#include <utility>

namespace monitor_service {

PeerLog::PeerLog(std::function<void(const std::string&)> write, int intervalMs)
    : write_(std::move(write)), interval_(intervalMs) {}

void PeerLog::Event(const std::string& line, const char* counted) {
  const auto now = std::chrono::steady_clock::now();
  // Held while the line is written, so that lines of one kind keep the order of their counts.
  std::lock_guard<std::mutex> g(lock_);
  const auto found = pending_.find(line);
  Unlogged& u = found == pending_.end() ? pending_[line] : found->second;
  ++u.count;
  if (found != pending_.end() && now - u.lastLine < interval_) return;
  write_(u.count > 1 ? line + "; " + std::to_string(u.count) + " " + counted + " since the last such line"
                     : line);
  u.lastLine = now;
  u.count = 0;
}

}  // namespace monitor_service
