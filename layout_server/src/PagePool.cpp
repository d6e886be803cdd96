#include "layout_server/PagePool.h"

#include <algorithm>
#include <utility>

PagePool::PagePool(size_t capacity, Make make) : m_capacity(capacity), m_make(std::move(make)) {}

std::unique_ptr<ILayoutRenderer> PagePool::take(const std::string& peer) {
  if (!peer.empty()) {
    const auto newest = std::find_if(m_waiting.rbegin(), m_waiting.rend(),
                                     [&peer](const Waiting& w) { return w.peer == peer; });
    if (newest != m_waiting.rend()) {
      auto page = std::move(newest->page);
      m_waiting.erase(std::next(newest).base());
      return page;
    }
  }
  return m_make();
}

void PagePool::give(const std::string& peer, std::unique_ptr<ILayoutRenderer> page) {
  if (!page || m_closed || peer.empty()) return;
  // Cleared before the room is counted: what the clear lets run cannot slip a page past it.
  if (!page->clear() || m_closed) return;
  if (m_waiting.size() >= m_capacity) {
    const auto other = std::find_if(m_waiting.begin(), m_waiting.end(),
                                    [&peer](const Waiting& w) { return w.peer != peer; });
    if (other == m_waiting.end()) return;
    // Taken out before it goes, which may run events of its own.
    const std::unique_ptr<ILayoutRenderer> gone = std::move(other->page);
    m_waiting.erase(other);
  }
  m_waiting.push_back(Waiting{peer, std::move(page)});
}

void PagePool::close() {
  m_closed = true;
  // Taken out first: a page that runs events as it goes finds the pool empty already.
  std::deque<Waiting> gone;
  gone.swap(m_waiting);
}

size_t PagePool::waitingFor(const std::string& peer) const {
  return size_t(std::count_if(m_waiting.begin(), m_waiting.end(),
                              [&peer](const Waiting& w) { return w.peer == peer; }));
}
